// The browser build watches a run the desktop posted: the page, served by a score service
// whose clock says the run's day is over, loads ?watch=daily:DATE:RANK, plays the kept record
// in its own scene (at 4x, to keep the test short) to the time the desktop posted, and does
// it again at 8x while the frames per second are counted.
//
//   node watch_test.mjs --url http://127.0.0.1:PORT/ --date YYYY-MM-DD --rank N --secs S --out DIR
//
// Writes DIR/web_watch.png (mid-run) and DIR/watch_figures.json; ends with
// "watch test: N passed, M failed".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {findChromium} from './chromium.mjs';

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const base = opt('--url');
const date = opt('--date');
const secs = opt('--secs');
const rank = opt('--rank', '1');
const out = opt('--out', fs.mkdtempSync(path.join(os.tmpdir(), 'quellmark-watch-')));
if (!base || !date || !secs) {
  console.error('usage: node watch_test.mjs --url URL --date YYYY-MM-DD --secs S --out DIR');
  process.exit(2);
}
fs.mkdirSync(out, {recursive: true});

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
    console.log(`ok   ${what}`);
  } else {
    failed++;
    console.log(`FAIL ${what}`);
  }
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmark-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync',
              `--user-data-dir=${profile}`, '--window-size=720,1280',
              '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding',
              '--disable-background-timer-throttling'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({executablePath: findChromium(), headless: false, args,
                                        defaultViewport: null, protocolTimeout: 60000});

async function openPage() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage({type: 'window'});
  await page.setViewport({width: 720, height: 1280, deviceScaleFactor: 1});
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  return {context, page};
}

const lines = (page) => page.evaluate(() => (window.quellmark ? window.quellmark.lines.slice() : []));
const waitLine = (page, prefix, timeout) =>
  page.waitForFunction((p) => window.quellmark && window.quellmark.lines.some((l) => l.startsWith(p)),
                       {timeout, polling: 100}, prefix);

const figures = {};
try {
  // The whole run, to the posted time.
  {
    const {context, page} = await openPage();
    await page.goto(`${base}?watch=daily:${date}:${rank}&watch-speed=4`, {waitUntil: 'load'});
    await waitLine(page, 'WATCH ', 30000);
    const started = (await lines(page)).find((l) => l.startsWith('WATCH '));
    check(started.startsWith(`WATCH daily:${date} #${rank} `), `the page watches the kept run (${started})`);
    // Half way through, the picture.
    await page.waitForFunction(
        (half) => window.quellmark.lines.some((l) => l.startsWith('WATCHED ')) ||
                  window.quellmark.frames > half,
        {timeout: 120000, polling: 100}, Math.round(Number(secs) * 60 / 8));
    await page.screenshot({path: path.join(out, 'web_watch.png')});
    await waitLine(page, 'WATCHED ', 300000);
    const ended = (await lines(page)).find((l) => l.startsWith('WATCHED '));
    check(ended === `WATCHED daily:${date} #${rank} cleared at ${secs}`,
          `the watched run clears at the posted ${secs} s (${ended})`);
    await context.close();
  }
  // At 8x: the frames the page shows meanwhile.
  {
    const {context, page} = await openPage();
    await page.goto(`${base}?watch=daily:${date}:${rank}&watch-speed=8`, {waitUntil: 'load'});
    await waitLine(page, 'WATCH ', 30000);
    const f0 = await page.evaluate(() => window.quellmark.frames);
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, Math.min(3000, (Number(secs) / 8) * 1000 * 0.8)));
    const f1 = await page.evaluate(() => window.quellmark.frames);
    const fps = (f1 - f0) / ((Date.now() - t0) / 1000);
    figures.watch_8x_fps = Math.round(fps * 10) / 10;
    check(fps > 20, `the page shows the run at 8x at ${figures.watch_8x_fps} frames a second`);
    await waitLine(page, 'WATCHED ', 120000);
    const ended = (await lines(page)).find((l) => l.startsWith('WATCHED '));
    check(ended === `WATCHED daily:${date} #${rank} cleared at ${secs}`, `at 8x too (${ended})`);
    await context.close();
  }
} catch (err) {
  check(false, `watch run: ${err && err.stack ? err.stack : err}`);
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
fs.writeFileSync(path.join(out, 'watch_figures.json'), JSON.stringify(figures, null, 2) + '\n');
console.log(`watch figures: ${JSON.stringify(figures)}`);
console.log(`watch test: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
