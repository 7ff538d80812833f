// The browser build in a real browser: Debian's chromium, headless, driven over
// its DevTools protocol, loads the page from the score service on loopback.
// It plays (a mouse drag across the snow pays), resumes the save after a
// reload, takes touch as a phone would, stages the screenshot events through
// the page's address, and measures the first frame and the frame times of two
// staged scenes.
//
//   node browser_test.mjs --url http://127.0.0.1:PORT/ --out DIR
//
// Writes DIR/web_play.png, DIR/web_touch.png, DIR/web_feedback.png,
// DIR/web_shot_<event>.png, DIR/web_scene_<scene>.png, the phone pictures
// (DIR/web_phone_*.png, DIR/web_desktop_1920x1080.png, DIR/web_offline.png),
// DIR/lighthouse.json and DIR/figures.json;
// ends with "browser test: N passed, M failed".
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {findChromium} from './chromium.mjs';
import {phoneChecks} from './phone_test.mjs';
import {moveChecks} from './move_test.mjs';

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const base = opt('--url');
const out = opt('--out', fs.mkdtempSync(path.join(os.tmpdir(), 'quellmark-web-')));
// --only play,shots,figures,replay,leaving,app,update,layout,pace,audits,move picks parts;
// --shots EV,EV picks screenshot events (phone_test.mjs has the phone's parts).
const parts = opt('--only', 'play,shots,figures,replay,leaving,app,update,layout,pace,audits,move').split(',');
const shotList = opt('--shots', '');
if (!base) {
  console.error('usage: node browser_test.mjs --url http://127.0.0.1:PORT/ --out DIR');
  process.exit(2);
}
fs.mkdirSync(out, {recursive: true});

// Typed into the feedback form; run.sh looks for it in the service's feedback
// (the last letter is typed again after a backspace).
const FEEDBACK_TEXT = 'Snow in the browser works?';

// The events the desktop's screenshot driver stages.
const EVENTS = ['menu', 'book', 'call', 'dave', 'avalanche', 'broken', 'gold', 'ending', 'heat',
                'blizzard', 'sunny', 'hint', 'feedback', 'daily', 'board', 'move-code'];
// The scenes whose frame times are reported, staged as the desktop bench stages them.
const SCENES = {
  job0: 'shot-job=0',
  heavy: 'shot-job=7&globe=3&shot-tool=8&shot-kyles=40&shot-rank=4&shot-event=gold',
};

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * p))] : NaN;
};
const round2 = (x) => Math.round(x * 100) / 100;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmark-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync',
              `--user-data-dir=${profile}`, '--window-size=720,1280',
              '--autoplay-policy=user-gesture-required',
              // Pages side by side keep their frames running.
              '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding',
              '--disable-background-timer-throttling'];
// Chromium refuses to start as root with its sandbox; users are not root.
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
// The flags are all ours (headless among them), so puppeteer adds no mode of its own.
const browser = await puppeteer.launch({executablePath: findChromium(), headless: false, args,
                                        defaultViewport: null, protocolTimeout: 60000});

// A page of its own window: the browser runs frames only for visible pages,
// and of the tabs of one window only the front one is.
async function openPage(context, {touch = false} = {}) {
  const page = await context.newPage({type: 'window'});
  // What the page asks of the browser's storage is counted (and granted).
  await page.evaluateOnNewDocument(() => {
    window.__persistAsked = 0;
    if (navigator.storage) {
      navigator.storage.persist = () => {
        window.__persistAsked++;
        return Promise.resolve(true);
      };
    }
  });
  await page.setViewport({width: 720, height: 1280, deviceScaleFactor: 1, hasTouch: touch,
                          isMobile: touch});
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'warn') console.log(`page warning: ${m.text()}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400) console.log(`page request: ${r.request().method()} ${r.url()} -> ${r.status()}`);
  });
  return page;
}

async function waitFrames(page, n, timeout = 30000) {
  await page.waitForFunction((k) => window.quellmark && window.quellmark.frames >= k,
                             {timeout, polling: 50}, n);
}

const cash = (page) => page.evaluate(() => Module._ql_web_cash());

// A zigzag across the middle of the mountain, in CSS pixels of a 720 x 1280 page.
function scrubPath() {
  const pts = [];
  for (let k = 0; k <= 80; ++k) {
    const x = 140 + (k % 20) * 22 + (Math.floor(k / 20) % 2 ? 20 : 0);
    const y = 760 + Math.sin(k * 0.5) * 90 + Math.floor(k / 20) * 30;
    pts.push([x, y]);
  }
  return pts;
}

// The daily run played by the page's self-test, whose record the service
// replays with the desktop's build of the game: today's, on the UTC calendar,
// as a board takes posts only while its day is on somewhere.
const REPLAY_DATE = new Date().toISOString().slice(0, 10);

const figures = {};
let dailyRun = null;
try {
  // --- a daily run played in the browser (started first: it plays in real time
  // while the other parts run) ---
  if (parts.includes('replay')) {
    const context = await browser.createBrowserContext();
    const page = await openPage(context);
    await page.goto(`${base}?selftest&daily&daily-date=${REPLAY_DATE}`);
    dailyRun = {context, page};
  }

  // --- play with the mouse, then resume the save after a reload ---
  if (parts.includes('play')) {
    const context = await browser.createBrowserContext();
    const page = await openPage(context);
    const t0 = Date.now();
    await page.goto(base, {waitUntil: 'load'});
    await waitFrames(page, 1);
    figures.first_frame_ms = round2(await page.evaluate(() => window.quellmark.firstFrameMs));
    figures.start_marks_ms = await page.evaluate(() => window.quellmark.marks);
    figures.first_frame_wall_ms = Date.now() - t0;
    await waitFrames(page, 30);
    check(await page.evaluate(() => window.quellmark.exitStatus === null), 'the page runs the game');
    const before = await cash(page);
    const soundBefore = await page.evaluate(() => window.quellmark.audioState());
    const pts = scrubPath();
    await page.mouse.move(pts[0][0], pts[0][1]);
    await page.mouse.down();
    for (const [x, y] of pts) {
      await page.mouse.move(x, y, {steps: 2});
      await sleep(8);
    }
    await page.mouse.up();
    await sleep(300);
    const after = await cash(page);
    check(after > before, `a drag across the snow pays (cash ${before} -> ${after})`);
    const soundAfter = await page.evaluate(() => window.quellmark.audioState());
    // Headless chromium may let audio run before any gesture; what counts is
    // that the output exists and runs once the page was pressed.
    check(soundAfter === 'running', `the sound runs after the first press (${soundBefore} -> ${soundAfter})`);
    await page.screenshot({path: path.join(out, 'web_play.png')});

    // Leaving the tab saves; the write-back into IndexedDB is awaited before the reload.
    const saved = await page.evaluate(() => {
      const before = window.quellmark.persisted;
      window.dispatchEvent(new Event('blur'));
      return {cash: Module._ql_web_cash(), persisted: before};
    });
    await page.waitForFunction((n) => window.quellmark.persisted > n && window.quellmark.storageIdle(),
                               {timeout: 10000, polling: 50}, saved.persisted);
    await page.reload({waitUntil: 'load'});
    await waitFrames(page, 5);
    const lines = await page.evaluate(() => window.quellmark.lines);
    check(lines.some((l) => l.startsWith('loaded save:')), `the reloaded page loads the save (${lines[0] || 'no line'})`);
    const resumed = await cash(page);
    check(resumed >= saved.cash - 0.005 && resumed > 0, `the save resumes with the cash (${saved.cash} -> ${resumed})`);

    // A second save keeps the first as save.dat.1; a spoilt newest save is
    // set aside and the one before it loads.
    const saveAndWait = async () => {
      const n = await page.evaluate(() => {
        const before = window.quellmark.persisted;
        window.dispatchEvent(new Event('blur'));
        return before;
      });
      await page.waitForFunction((k) => window.quellmark.persisted > k && window.quellmark.storageIdle(),
                                 {timeout: 10000, polling: 50}, n);
    };
    await saveAndWait();
    const kept = await page.evaluate(() => window.quellmark.listFiles());
    check(kept.includes('save.dat') && kept.includes('save.dat.1'), `older saves are kept (${kept.join(' ')})`);
    // Spoilt on the next start, before the game reads it: the page saves as
    // it goes, so a file spoilt now would be written over on the way out.
    const spoiler = await page.evaluateOnNewDocument(() => {
      window.QL_BEFORE_START = (ql) => {
        ql.spoilFile('save.dat');
        window.QL_BEFORE_START = null;
      };
    });
    await page.reload({waitUntil: 'load'});
    await waitFrames(page, 5);
    await page.removeScriptToEvaluateOnNewDocument(spoiler.identifier);
    const after2 = await page.evaluate(() => ({lines: window.quellmark.lines, files: window.quellmark.listFiles()}));
    check(after2.lines.some((l) => l.startsWith('loaded save:')) && after2.files.some((f) => f.startsWith('save.dat.damaged-')),
          `a spoilt save is kept aside and the one before it loads (${after2.files.join(' ')})`);

    // Text entry: the feedback form's field opens the page's hidden input,
    // and what is typed there is sent to the service from the same origin.
    const click = async (x, y) => {
      await page.mouse.click(x, y);
      await sleep(250);
    };
    await click(652, 45);   // MENU
    await click(360, 834);  // SEND FEEDBACK TO VESSIK
    await click(360, 250);  // the message field
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    check(focused === 'text-input', `a text field focuses the hidden input (${focused})`);
    await page.keyboard.type(FEEDBACK_TEXT, {delay: 5});
    await page.keyboard.press('Backspace');
    await page.keyboard.type('!');
    await sleep(200);
    await page.screenshot({path: path.join(out, 'web_feedback.png')});
    await click(199, 502);  // SEND
    await sleep(1500);
    await page.screenshot({path: path.join(out, 'web_feedback_sent.png')});

    // A second tab of the same browser shares the saved files: it must not
    // play over the first one's save, and says why; once the first is
    // closed it plays on from that save.
    const second = await openPage(context);
    await second.goto(base, {waitUntil: 'load'});
    await second.waitForFunction(() => window.quellmark && window.quellmark.exitStatus !== null,
                                 {timeout: 20000, polling: 50});
    const told = await second.evaluate(() => ({
      status: window.quellmark.exitStatus,
      shown: getComputedStyle(document.getElementById('loading')).display,
      text: document.querySelector('#loading .label').textContent,
    }));
    check(told.status === 1 && told.shown !== 'none' && /another tab/.test(told.text),
          `a second tab does not play over the first (${told.status}: ${told.text})`);
    await second.screenshot({path: path.join(out, 'web_second_tab.png')});
    await page.close();
    await second.reload({waitUntil: 'load'});
    await waitFrames(second, 5);
    const takeover = await second.evaluate(() => ({
      status: window.quellmark.exitStatus,
      loaded: window.quellmark.lines.some((l) => l.startsWith('loaded save:')),
    }));
    check(takeover.status === null && takeover.loaded, 'with the first tab closed, the second plays on from the save');
    await context.close();

    // A tab closed while its save is being written back: the next page finds
    // the save whole (it loads) or none at all, never a broken one.
    const closedCtx = await browser.createBrowserContext();
    let whole = true, note = '';
    // Closed at once, or a moment later: some rounds end inside the write-back.
    for (const delay of [0, 5, 15, 40, 100, 0]) {
      const p = await openPage(closedCtx);
      await p.goto(base, {waitUntil: 'load'});
      await waitFrames(p, 10);
      const state = await p.evaluate(() => ({
        has: window.quellmark.hasFile('save.dat'),
        tmp: window.quellmark.hasFile('save.dat.tmp'),
        loaded: window.quellmark.lines.some((l) => l.startsWith('loaded save:')),
      }));
      // A half-made file never reaches the database: only renamed, whole ones
      // do. (The first page finds none and saves its new game at once.)
      const first = note === '';
      if ((state.has && !state.loaded && !first) || state.tmp) whole = false;
      note += `${state.has ? (state.loaded ? 'L' : first ? 'N' : 'X') : '-'}`;
      await p.mouse.move(200, 800);
      await p.mouse.down();
      for (const [x, y] of pts.slice(0, 20)) await p.mouse.move(x, y);
      await p.mouse.up();
      await p.evaluate(() => window.dispatchEvent(new Event('blur')));
      if (delay) await sleep(delay);
      await p.close();
    }
    check(whole, `a tab closed while saving leaves the save whole or absent (${note})`);
    await closedCtx.close();

    // --- a phone: touch device, touch mode, a finger scrubs ---
    const phoneCtx = await browser.createBrowserContext();
    const phone = await openPage(phoneCtx, {touch: true});
    // What the page asks of the vibration motor is counted (headless has none).
    await phone.evaluateOnNewDocument(() => {
      window.__buzzes = [];
      navigator.vibrate = (ms) => {
        window.__buzzes.push(ms);
        return true;
      };
    });
    await phone.goto(base, {waitUntil: 'load'});
    await waitFrames(phone, 30);
    check(await phone.evaluate(() => Module._ql_web_touch_mode()) === 1, 'a touch device plays in touch mode');
    const fingerBefore = await cash(phone);
    await phone.touchscreen.touchStart(pts[0][0], pts[0][1]);
    for (const [x, y] of pts) {
      await phone.touchscreen.touchMove(x, y);
      await sleep(8);
    }
    await phone.touchscreen.touchEnd();
    await sleep(300);
    const fingerAfter = await cash(phone);
    check(fingerAfter > fingerBefore, `a finger across the snow pays (cash ${fingerBefore} -> ${fingerAfter})`);
    const buzzes = await phone.evaluate(() => window.__buzzes);
    check(buzzes.length > 0 && buzzes.every((ms) => ms > 0),
          `scrubbing on a phone vibrates (${buzzes.length} pulses of ${buzzes[0]} ms)`);
    await phone.screenshot({path: path.join(out, 'web_touch.png')});
    await phoneCtx.close();
  }

  // --- the screenshot events, staged through the address ---
  // A staging waits out 90 frames of the display's pace, so a few pages at
  // once take the same machine time in a fraction of the wall time.
  const shotContext = await browser.createBrowserContext();
  async function stage(page, query) {
    await page.goto(`${base}?${query}`, {waitUntil: 'load'});
    try {
      await page.waitForFunction(() => window.quellmark && window.quellmark.exitStatus !== null,
                                 {timeout: 30000, polling: 50});
    } catch (err) {
      const seen = await page.evaluate(() => window.quellmark &&
          {frames: window.quellmark.frames, lines: window.quellmark.lines}).catch(() => null);
      throw new Error(`staging ?${query} did not finish: ${JSON.stringify(seen)}`);
    }
    return page.evaluate(() => ({
      status: window.quellmark.exitStatus,
      shot: window.quellmark.shots['shot.png'] || '',
      lines: window.quellmark.lines,
      update: window.quellmark.update,
      draw: window.quellmark.draw,
      intervals: window.quellmark.intervals,
    }));
  }
  const events = !parts.includes('shots') ? [] : shotList ? shotList.split(',') : EVENTS;
  const queue = [...events];
  const results = {};
  // Windows opened one after another; opened at once, some are left hidden.
  const workers = [];
  for (let k = 0; k < 4; ++k) workers.push(await openPage(shotContext));
  await Promise.all(workers.map(async (page) => {
    while (queue.length) {
      const ev = queue.shift();
      results[ev] = await stage(page, `seed=1&shot-event=${ev}`);
    }
    await page.close();
  }));
  for (const ev of events) {
    const r = results[ev];
    const png = Buffer.from(r.shot.replace(/^data:image\/png;base64,/, ''), 'base64');
    const file = path.join(out, `web_shot_${ev}.png`);
    fs.writeFileSync(file, png);
    const w = png.length > 24 ? png.readUInt32BE(16) : 0, h = png.length > 24 ? png.readUInt32BE(20) : 0;
    check(r.status === 0 && r.lines.includes('saved shot.png') && w === 720 && h === 1280 && png.length > 20000,
          `screenshot event ${ev} (${w}x${h}, ${png.length} bytes)`);
  }
  const shotPage = await openPage(shotContext);

  // --- frame times of the staged scenes (frames 41-89: after the scripted
  // scrub, with the event staged, before the capture) ---
  if (parts.includes('figures')) {
    figures.scenes = {};
    const runs = [];
    for (const [scene, query] of Object.entries(SCENES)) {
      runs.push([scene, query]);
      // The same again with the browser's rasterising inside each frame.
      runs.push([`${scene}_raster`, `${query}&measure=raster`]);
    }
    for (const [name, query] of runs) {
      const r = await stage(shotPage, query);
      fs.writeFileSync(path.join(out, `web_scene_${name}.png`),
                       Buffer.from(r.shot.replace(/^data:image\/png;base64,/, ''), 'base64'));
      const upd = r.update.slice(40, 89), drw = r.draw.slice(40, 89);
      const tot = upd.map((u, i) => u + drw[i]);
      figures.scenes[name] = {
        query,
        frames: tot.length,
        update_median_ms: round2(median(upd)),
        draw_median_ms: round2(median(drw)),
        frame_median_ms: round2(median(tot)),
        frame_p90_ms: round2(pct(tot, 0.9)),
        interval_median_ms: round2(median(r.intervals.slice(40, 89))),
      };
      check(tot.length >= 40, `frame times of the ${name} scene (median ${figures.scenes[name].frame_median_ms} ms)`);
    }
  }

  // --- the phone game: leaving, installing, offline, transfer, layout, audits ---
  await phoneChecks({browser, base, out, argv, opt, parts, figures, check, openPage, waitFrames, cash});
  if (parts.includes('move')) await moveChecks({browser, base, out, opt, check, openPage, waitFrames, cash});

  // --- the browser's run, verified by the service: the service replays the
  // record the page made and keeps the time only if its own replay agrees ---
  if (dailyRun) {
    const {context, page} = dailyRun;
    await page.waitForFunction(
        () => window.quellmark && window.quellmark.lines.some((l) => l.startsWith('REPLAY ')),
        {timeout: 240000, polling: 250});
    const lines = await page.evaluate(() => window.quellmark.lines.slice());
    const daily = lines.find((l) => l.startsWith('DAILY ')) || '';
    const replayLine = lines.find((l) => l.startsWith('REPLAY ')) || '';
    check(replayLine.startsWith('REPLAY OK'), `the page replays its own daily run (${replayLine})`);
    const done = /done in ([0-9.]+)s/.exec(daily);
    const record = await page.evaluate(() => Module.ccall('ql_web_daily_record', 'string', [], []));
    check(done && record.length > 0, `the page's daily run has a time and a record (${record.length} chars)`);
    if (done && record.length > 0) {
      const post = {game: 'quellmark', board: `daily:${REPLAY_DATE}`, player: '00000000000000b1',
                    name: 'Browser Kyle', score: Number(done[1]), version: 'dev', meta: 'browser',
                    replay: record};
      const res = await page.evaluate(async (body) => {
        const r = await fetch('/api/scores', {method: 'POST', body: JSON.stringify(body),
                                              headers: {'Content-Type': 'application/json'}});
        return {status: r.status, text: await r.text()};
      }, post);
      check(res.status === 200,
            `the service's replay of the browser's run agrees (${done[1]} s: ${res.status} ${res.text})`);
    }
    await context.close();
  }
} catch (err) {
  check(false, `browser run: ${err && err.stack ? err.stack : err}`);
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}

fs.writeFileSync(path.join(out, 'figures.json'), JSON.stringify(figures, null, 2) + '\n');
console.log(`figures: ${JSON.stringify(figures)}`);
console.log(`browser test: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
