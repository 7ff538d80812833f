// The browser build as a phone game, in the same chromium as browser_test.mjs
// (which calls these parts): leaving the page loses nothing, the page is an
// installable app that plays offline, a warm start moves almost nothing,
// the layout fits phones (safe areas, landscape, pixel ratio), keys and
// screen readers work, and the browser makers' audits (Lighthouse, axe-core)
// pass. Figures go into `figures`; pictures into the output folder.
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const round2 = (x) => Math.round(x * 100) / 100;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * p))] : NaN;
};

// Phones of the checks: CSS size, pixel ratio.
const PHONE3 = {width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true};
const PHONE2 = {width: 360, height: 740, deviceScaleFactor: 2, hasTouch: true, isMobile: true};
const DESKTOP = {width: 1920, height: 1080, deviceScaleFactor: 1, hasTouch: false, isMobile: false};
const sideways = (v) => ({...v, width: v.height, height: v.width});

export async function phoneChecks(t) {
  const {parts} = t;
  if (parts.includes('leaving')) await leaving(t);
  if (parts.includes('app')) await installableOfflineAndSmall(t);
  if (parts.includes('layout')) await layoutAndInput(t);
  if (parts.includes('pace')) await pace(t);
  if (parts.includes('update')) await nextBuild(t);
  if (parts.includes('audits')) await audits(t);
}

// A short drag across the snow of a page of the given CSS size, by mouse or finger.
async function scrub(page, {touch = false, width = 720, height = 1280, points = 24} = {}) {
  const pts = [];
  for (let k = 0; k < points; ++k) {
    pts.push([width * (0.2 + 0.6 * ((k % 12) / 11)), height * (0.62 + 0.08 * Math.sin(k * 0.7))]);
  }
  if (touch) {
    await page.touchscreen.touchStart(pts[0][0], pts[0][1]);
    for (const [x, y] of pts) await page.touchscreen.touchMove(x, y);
    await page.touchscreen.touchEnd();
  } else {
    await page.mouse.move(pts[0][0], pts[0][1]);
    await page.mouse.down();
    for (const [x, y] of pts) await page.mouse.move(x, y, {steps: 2});
    await page.mouse.up();
  }
}

// Scrubs until the cash has grown (the game pays inside the frame after the
// motions), and returns the new cash and when the scrub that earned it ended.
async function earn(t, page, opts = {}) {
  const before = await t.cash(page);
  let at = 0;
  for (let k = 0; k < 5; ++k) {
    await scrub(page, opts);
    at = Date.now();
    try {
      await page.waitForFunction((c) => Module._ql_web_cash() > c + 0.001, {timeout: 1500, polling: 'raf'},
                                 before);
      break;
    } catch (e) {
      // scrub again: the drag fell where the snow was already gone
    }
  }
  return {cash: await t.cash(page), at};
}

async function saveNow(page) {
  const n = await page.evaluate(() => {
    const before = window.quellmark.persisted;
    window.dispatchEvent(new Event('blur'));
    return before;
  });
  await page.waitForFunction((k) => window.quellmark.persisted > k && window.quellmark.storageIdle(),
                             {timeout: 10000, polling: 50}, n);
}

// --- leaving ---

// One trial: a fresh profile, a save in IndexedDB, more earned, and the page
// left within 200 ms of the last earning; the next start must show the later cash.
async function leaveTrial(t, how, ways) {
  const context = await t.browser.createBrowserContext();
  try {
    let page = await t.openPage(context);
    if (ways) await page.evaluateOnNewDocument((w) => { window.QL_LEAVE_WAYS = w; }, ways);
    await page.goto(t.base, {waitUntil: 'load'});
    await t.waitFrames(page, 10);
    await earn(t, page);
    await saveNow(page);
    const last = await earn(t, page);
    const left = last.cash;
    const started = Date.now();
    if (how === 'navigate') {
      await page.goto('about:blank');
      await page.goto(t.base, {waitUntil: 'load'});
    } else if (how === 'close') {
      await page.close();
      page = await t.openPage(context);
      await page.goto(t.base, {waitUntil: 'load'});
    } else {
      await page.reload({waitUntil: 'load'});
    }
    try {
      await t.waitFrames(page, 5);
    } catch (e) {
      // A page that does not play says why in its lines.
      const seen = await page.evaluate(() => window.quellmark &&
          {status: window.quellmark.exitStatus, lines: window.quellmark.lines.slice(-3)}).catch(() => null);
      return {ok: false, left, back: NaN, after_ms: started - last.at, why: JSON.stringify(seen)};
    }
    const back = await t.cash(page);
    return {ok: back >= left - 0.005, left, back, after_ms: started - last.at};
  } finally {
    await context.close();
  }
}

async function leaving(t) {
  const figures = (t.figures.leaving = {});
  // --leave-ways mirror,idb,both,none measures each way; the page's own is the mirror.
  const waysList = (t.opt('--leave-ways', '') || '').split(',').filter(Boolean);
  const trials = Number(t.opt('--leave-trials', '10'));
  for (const ways of waysList.length ? waysList : ['']) {
    const name = ways || 'kept';
    const pageWays = ways === 'both' ? 'mirror,idb' : ways;
    let kept = 0, total = 0, worst = 0;
    const misses = [], byWay = {};
    for (const how of ['navigate', 'close', 'reload']) {
      byWay[how] = 0;
      for (let k = 0; k < trials; ++k) {
        const r = await leaveTrial(t, how, pageWays);
        total++;
        if (r.ok) {
          kept++;
          byWay[how]++;
        } else {
          misses.push(`${how}: left ${round2(r.left)}, back ${round2(r.back)}${r.why ? ' ' + r.why : ''}`);
        }
        worst = Math.max(worst, r.after_ms);
      }
    }
    figures[name] = {kept, total, kept_by_way_of_leaving: byWay, slowest_leave_after_earning_ms: worst};
    const what = `leaving ${name === 'kept' ? '' : `(${name}) `}within 200 ms of earning keeps the latest ` +
                 `progress: ${kept} of ${total} (navigate, close, reload; slowest ${worst} ms)` +
                 (misses.length ? ` missed ${misses.slice(0, 3).join('; ')}` : '');
    if (!ways) t.check(kept === total && worst < 200, what);
    else console.log(`info ${what}`);
  }

  // A new game left after 2 s (closed) comes back as that game.
  const context = await t.browser.createBrowserContext();
  let page = await t.openPage(context);
  await page.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(page, 1);
  const seed = await page.evaluate(() => Module._ql_web_seed());
  await sleep(2000);
  await page.close();
  page = await t.openPage(context);
  await page.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(page, 5);
  const again = await page.evaluate(() => ({
    seed: Module._ql_web_seed(),
    loaded: window.quellmark.lines.some((l) => l.startsWith('loaded save:')),
  }));
  t.check(again.loaded && again.seed === seed,
          `a new game closed after 2 s comes back as that game (seed ${seed} -> ${again.seed})`);
  const askedEarly = await page.evaluate(() => window.__persistAsked);
  await context.close();

  // Persistent storage is asked for once there is something to lose: not in
  // a new game, but with a save past the first job (the desktop's, put in
  // the page's folder before the game starts).
  const saveFile = t.opt('--job-save', '');
  if (!saveFile) {
    console.log('skip persistent storage is asked for after the first job (no --job-save)');
    return;
  }
  const jobCtx = await t.browser.createBrowserContext();
  const jobPage = await t.openPage(jobCtx);
  await jobPage.evaluateOnNewDocument((b64) => {
    window.QL_BEFORE_START = (ql) => {
      FS.writeFile(ql.dataDir + '/save.dat', ql.unbase64(b64));
      window.QL_BEFORE_START = null;
    };
  }, fs.readFileSync(saveFile).toString('base64'));
  await jobPage.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(jobPage, 10);
  const job = await jobPage.evaluate(() => ({
    asked: window.__persistAsked,
    line: window.quellmark.lines.find((l) => l.startsWith('loaded save:')) || '',
  }));
  t.check(askedEarly === 0 && job.asked === 1 && / job=[1-7] /.test(job.line),
          `persistent storage is asked for once after the first job, not in a new game (${askedEarly}, ` +
          `${job.asked}: ${job.line})`);
  await jobCtx.close();
}

// --- installable, offline, transfer ---

// Counts what goes over the wire for one page: bytes of responses the
// network served (those from the service worker or a cache cost nothing),
// and the 304s apart.
function watchWire(client) {
  const seen = new Map();
  const tally = {bytes: 0, requests: 0, not_modified: 0, not_modified_bytes: 0, from_worker: 0, list: []};
  client.on('Network.responseReceived', (e) => {
    seen.set(e.requestId, {
      url: e.response.url, status: e.response.status,
      worker: !!e.response.fromServiceWorker,
      cached: !!e.response.fromDiskCache || !!e.response.fromPrefetchCache,
      encoding: (e.response.headers['content-encoding'] || e.response.headers['Content-Encoding'] || ''),
    });
  });
  client.on('Network.loadingFinished', (e) => {
    const r = seen.get(e.requestId);
    if (!r) return;
    if (r.worker) {
      tally.from_worker++;
      return;
    }
    if (r.cached) return;
    if (r.status === 304) {
      tally.not_modified++;
      tally.not_modified_bytes += e.encodedDataLength;
      return;
    }
    tally.requests++;
    tally.bytes += e.encodedDataLength;
    tally.list.push(`${new URL(r.url).pathname} ${r.status} ${e.encodedDataLength}${r.encoding ? ' ' + r.encoding : ''}`);
  });
  return {
    tally,
    reset() {
      seen.clear();
      Object.assign(tally, {bytes: 0, requests: 0, not_modified: 0, not_modified_bytes: 0, from_worker: 0,
                            list: []});
    },
    encodingOf(suffix) {
      for (const r of seen.values()) if (r.url.endsWith(suffix)) return r.encoding || 'none';
      return '';
    },
  };
}

async function installableOfflineAndSmall(t) {
  // The browser's own profile: chromium installs no app from a private window.
  const context = t.browser.defaultBrowserContext();
  // The service worker's own requests (what it keeps for offline play that
  // the page did not load) go over the wire too.
  const workerWires = [];
  const onTarget = async (target) => {
    if (target.type() !== 'service_worker') return;
    const session = await target.createCDPSession();
    workerWires.push(watchWire(session));
    await session.send('Network.enable');
  };
  context.on('targetcreated', onTarget);
  const page = await t.openPage(context);
  const consoleErrors = [];
  const onConsole = (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  };
  page.on('console', onConsole);
  const client = await page.createCDPSession();
  await client.send('Network.enable');
  const wire = watchWire(client);
  const workerBytes = () => workerWires.reduce((n, w) => n + w.tally.bytes, 0);
  const workerNotModified = () => workerWires.reduce((n, w) => n + w.tally.not_modified, 0);

  // Cold: a browser that never saw the page.
  await page.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(page, 5);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await sleep(300);  // the last responses' ends arrive after the first frames
  const cold = {...wire.tally, worker_bytes: workerBytes(),
                first_frame_ms: round2(await page.evaluate(() => window.quellmark.firstFrameMs))};
  const wasmEncoding = wire.encodingOf('.wasm');
  t.check(wasmEncoding === 'br' || wasmEncoding === 'gzip', `the wasm arrives compressed (${wasmEncoding})`);

  // Warm: the same browser starts the page again.
  wire.reset();
  workerWires.forEach((w) => w.reset());
  await page.reload({waitUntil: 'load'});
  await t.waitFrames(page, 5);
  await sleep(300);
  const warm = {...wire.tally, worker_bytes: workerBytes(), not_modified: wire.tally.not_modified + workerNotModified(),
                first_frame_ms: round2(await page.evaluate(() => window.quellmark.firstFrameMs))};
  context.off('targetcreated', onTarget);
  page.off('console', onConsole);
  t.check(consoleErrors.length === 0,
          `a start logs no console error, cold or warm (${consoleErrors.slice(0, 3).join(' | ')})`);
  t.figures.transfer = {cold: {page_bytes: cold.bytes, worker_bytes: cold.worker_bytes, requests: cold.requests,
                               first_frame_ms: cold.first_frame_ms, what: cold.list},
                        warm: {page_bytes: warm.bytes, worker_bytes: warm.worker_bytes, requests: warm.requests,
                               not_modified: warm.not_modified, from_service_worker: warm.from_worker,
                               first_frame_ms: warm.first_frame_ms, what: warm.list,
                               worker_what: workerWires.flatMap((w) => w.tally.list)}};
  t.check(warm.bytes + warm.worker_bytes < 10000,
          `a warm start moves ${warm.bytes + warm.worker_bytes} B besides ${warm.not_modified} 304s (cold ` +
          `${cold.bytes} B for the page and ${cold.worker_bytes} B kept by the service worker; first frame ` +
          `cold ${cold.first_frame_ms} ms, warm ${warm.first_frame_ms} ms)`);

  // The manifest parses, names what an app needs, and its icons load at their sizes.
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    const m = await (await fetch(link.href)).json();
    const icons = [];
    for (const icon of m.icons || []) {
      const img = new Image();
      img.src = new URL(icon.src, link.href).href;
      await img.decode().catch(() => {});
      icons.push({sizes: icon.sizes, purpose: icon.purpose, got: `${img.naturalWidth}x${img.naturalHeight}`});
    }
    const touch = document.querySelector('link[rel=apple-touch-icon]');
    const favicon = document.querySelector('link[rel=icon]');
    const size = async (href) => {
      const img = new Image();
      img.src = href;
      await img.decode().catch(() => {});
      return img.naturalWidth;
    };
    return {m, icons, touch: await size(touch.href), favicon: await size(favicon.href),
            theme: document.querySelector('meta[name=theme-color]').content};
  });
  const m = manifest.m;
  const iconsOk = manifest.icons.length >= 3 && manifest.icons.every((i) => i.got === i.sizes) &&
                  manifest.icons.some((i) => i.purpose === 'maskable') &&
                  ['192x192', '512x512'].every((s) => manifest.icons.some((i) => i.sizes === s));
  t.check(m.name && m.short_name && m.display === 'standalone' && m.orientation === 'portrait' &&
          m.theme_color === manifest.theme && m.background_color && iconsOk && manifest.touch === 180 &&
          manifest.favicon === 32,
          `the manifest parses and its icons load (${manifest.icons.map((i) => `${i.got} ${i.purpose}`).join(', ')};` +
          ` apple-touch ${manifest.touch}, favicon ${manifest.favicon})`);
  const inst = await client.send('Page.getInstallabilityErrors');
  t.check(inst.installabilityErrors.length === 0,
          `chromium finds the page installable (${JSON.stringify(inst.installabilityErrors)})`);

  // Offline: the service worker starts the game, a drag pays, the save survives.
  await page.setOfflineMode(true);
  await page.reload({waitUntil: 'load'});
  await t.waitFrames(page, 10);
  const offline = await page.evaluate(async () => {
    try {
      await fetch('/api/version?game=quellmark', {cache: 'no-store'});
      return false;
    } catch (e) {
      return true;  // the network is off, and the page came from the service worker
    }
  });
  const before = await t.cash(page);
  const after = (await earn(t, page)).cash;
  await saveNow(page);
  await page.reload({waitUntil: 'load'});
  await t.waitFrames(page, 5);
  const kept = await t.cash(page);
  t.check(offline && after > before && kept >= after - 0.005,
          `offline, a reload starts the game, a drag pays and the save survives (${round2(before)} -> ` +
          `${round2(after)} -> ${round2(kept)})`);
  await page.screenshot({path: path.join(t.out, 'web_offline.png')});

  // Back online, a daily time cleared offline reaches the board: the daily file of a
  // desktop run that could not send its time (the format is the same) is put in the
  // page's folder; the page starts offline, from the service worker, and when the
  // network comes back the game sends what it kept.
  await page.setOfflineMode(false);
  await page.close();  // one copy of the game plays per browser profile
  const keptFile = t.opt('--kept-daily', '');
  if (keptFile) {
    const kept = JSON.parse(fs.readFileSync(keptFile, 'utf8'));
    const board = kept.pending && kept.pending[0] && kept.pending[0].board;
    const daily = await t.openPage(context);
    await daily.evaluateOnNewDocument((text) => {
      window.QL_BEFORE_START = (ql) => {
        FS.writeFile(ql.dataDir + '/daily.dat', text);
        window.QL_BEFORE_START = null;
      };
    }, fs.readFileSync(keptFile, 'utf8'));
    await daily.setOfflineMode(true);
    await daily.goto(t.base, {waitUntil: 'load'});
    await t.waitFrames(daily, 10);
    const onBoard = () => daily.evaluate(async (b) => {
      const r = await fetch(`/api/scores?game=quellmark&board=${b}`);
      return r.ok && (await r.json()).total > 0;
    }, board).catch(() => false);
    const before = await onBoard();
    await daily.setOfflineMode(false);
    let posted = false;
    for (let k = 0; k < 100 && !posted; ++k) {
      posted = await onBoard();
      if (!posted) await sleep(100);
    }
    t.check(Boolean(board) && !before && posted,
            `back online, a daily time kept offline reaches the board (${board})`);
    await daily.close();
  } else {
    console.log('skip back online, a daily time kept offline reaches the board (no --kept-daily)');
  }
}

// --- a new build replaces the old one at the next start, never in a run ---

async function nextBuild(t) {
  const served = t.opt('--served', '');
  if (!served) {
    console.log('skip a new build waits for the next start (run through run.sh, which serves a copy)');
    return;
  }
  const context = await t.browser.createBrowserContext();
  let page = await t.openPage(context);
  await page.goto(t.base, {waitUntil: 'load'});
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload({waitUntil: 'load'});  // now the worker serves the page
  await t.waitFrames(page, 10);
  const cachesOf = (p) => p.evaluate(() => caches.keys());
  const first = await cachesOf(page);

  // The next build: another worker and page (the program's files stay).
  const sw = path.join(served, 'sw.js'), index = path.join(served, 'index.html');
  const swText = fs.readFileSync(sw, 'utf8'), indexText = fs.readFileSync(index, 'utf8');
  fs.writeFileSync(sw, swText.replace(/const BUILD = '([0-9a-f]+)'/, "const BUILD = '$1next'"));
  fs.writeFileSync(index, indexText.replace('<title>', '<meta name="build" content="next">\n<title>'));
  const isNext = (p) => p.evaluate(() => !!document.querySelector('meta[name=build]'));
  try {
    const framesBefore = await page.evaluate(() => window.quellmark.frames);
    const waiting = await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      await reg.update();
      for (let k = 0; k < 200 && !(reg.waiting && reg.waiting.state === 'installed'); ++k) {
        await new Promise((r) => setTimeout(r, 50));
      }
      return {waiting: !!reg.waiting && reg.active !== reg.waiting,
              states: [reg.installing, reg.waiting, reg.active].map((w) => (w ? w.state : '-')).join(' ')};
    });
    await t.waitFrames(page, framesBefore + 20);
    const during = {next: await isNext(page), caches: await cachesOf(page)};
    // Its files are fetched beside the old ones; the running page keeps the old.
    t.check(waiting.waiting && !during.next && during.caches.includes(first[0]),
            `a new build installs and waits while the game runs (workers ${waiting.states}; ` +
            `caches ${during.caches.join(' ')})`);

    // The next start: every page of the old build is gone.
    await page.close();
    page = await t.openPage(context);
    await page.goto(t.base, {waitUntil: 'load'});
    await t.waitFrames(page, 5);
    const next = await isNext(page);
    const after = await cachesOf(page);
    t.check(next && after.length === 1 && after[0] !== first[0],
            `the next start runs the new build (${after.join()})`);
  } finally {
    fs.writeFileSync(sw, swText);
    fs.writeFileSync(index, indexText);
    await context.close();
  }
}

// --- layout and input ---

async function phonePage(t, context, viewport, {insetBottom = 0} = {}) {
  const page = await t.openPage(context, {touch: viewport.hasTouch});
  await page.setViewport(viewport);
  if (insetBottom) {
    const client = await page.createCDPSession();
    await client.send('Emulation.setSafeAreaInsetsOverride', {insets: {top: 47, bottom: insetBottom}});
  }
  return page;
}

async function layoutAndInput(t) {
  const shots = [];
  const context = await t.browser.createBrowserContext();

  // The bottom safe-area inset lifts the purchase bar.
  const plain = await phonePage(t, context, PHONE3);
  await plain.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(plain, 20);
  const barPlain = await plain.evaluate(() => Module._ql_web_bar_bottom());
  await plain.close();
  const inset = await phonePage(t, context, PHONE3, {insetBottom: 34});
  await inset.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(inset, 20);
  const barInset = await inset.evaluate(() => Module._ql_web_bar_bottom());
  const seen = await inset.evaluate(() => window.quellmark.insetsSeen || null);
  await inset.screenshot({path: path.join(t.out, 'web_phone_390x844_inset.png')});
  shots.push('web_phone_390x844_inset.png');
  t.check(barInset > 0 && barPlain - barInset >= 33.5 && barInset <= PHONE3.height - 34,
          `the bottom inset lifts the purchase bar (bottom at ${round2(barPlain)} -> ${round2(barInset)} CSS px)` +
          (seen ? ` ${JSON.stringify(seen)}` : ''));

  // Esc opens and closes the menu; Tab never reaches the hidden input.
  await inset.keyboard.press('Escape');
  await sleep(100);
  const opened = await inset.evaluate(() => Module._ql_web_menu_open());
  await inset.keyboard.press('Escape');
  await sleep(100);
  const closed = await inset.evaluate(() => Module._ql_web_menu_open());
  t.check(opened === 1 && closed === 0, `Esc opens and closes the menu (${opened}, ${closed})`);
  const focus = [];
  for (let k = 0; k < 6; ++k) {
    await inset.keyboard.press('Tab');
    focus.push(await inset.evaluate(() => (document.activeElement && document.activeElement.id) || 'body'));
  }
  t.check(!focus.includes('text-input'), `Tab never reaches the hidden input (${focus.join(' ')})`);
  const a11y = await inset.evaluate(() => {
    const cv = document.getElementById('canvas');
    return {role: cv.getAttribute('role'), label: cv.getAttribute('aria-label'),
            live: document.getElementById('announce').getAttribute('aria-live'),
            told: document.getElementById('announce').textContent};
  });
  t.check(a11y.role && a11y.label && a11y.live === 'polite' && a11y.told.length > 0,
          `the canvas has a role and a label, and the toast reached the live region ("${a11y.told}")`);
  // The sound, suspended, starts again on a tap's end and on a key, each
  // inside the event's own handler.
  const suspend = () => inset.evaluate(async () => {
    await Promise.all(window.quellmark.audioContexts().map((ac) => ac.suspend()));
    return window.quellmark.audioState();
  });
  const resumed = () => inset.waitForFunction(() => window.quellmark.audioState() === 'running',
                                              {timeout: 3000, polling: 50}).then(() => 'running', () => 'not running');
  const sound = [await suspend()];
  await inset.touchscreen.tap(195, 700);
  sound.push(await resumed(), await suspend());
  await inset.keyboard.press('Shift');
  sound.push(await resumed());
  t.check(sound.join(' ') === 'suspended running suspended running',
          `the sound starts again on a tap and on a key (${sound.join(' ')})`);
  await inset.close();

  // A phone turned sideways while playing shows the card, and the game waits under it.
  const turned = await phonePage(t, context, PHONE3);
  await turned.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(turned, 10);
  await turned.setViewport(sideways(PHONE3));
  await turned.waitForFunction(() => window.quellmark && window.quellmark.turnShown, {timeout: 30000, polling: 50});
  const f0 = await turned.evaluate(() => window.quellmark.frames);
  await sleep(400);
  const card = await turned.evaluate(() => ({
    frames: window.quellmark.frames,
    shown: getComputedStyle(document.getElementById('turn')).display !== 'none',
  }));
  await turned.screenshot({path: path.join(t.out, 'web_phone_844x390_landscape.png')});
  shots.push('web_phone_844x390_landscape.png');
  await turned.setViewport(PHONE3);
  await t.waitFrames(turned, card.frames + 10);
  const upright = await turned.evaluate(() => getComputedStyle(document.getElementById('turn')).display);
  t.check(card.shown && card.frames === f0 && upright === 'none',
          `landscape shows the card and the game waits (frames ${f0} -> ${card.frames}); upright it plays on`);
  await turned.close();
  await context.close();

  // Reduced motion turns calm motion on in a new game, and the save keeps it.
  const calmCtx = await t.browser.createBrowserContext();
  const calm = await t.openPage(calmCtx);
  await calm.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
  await calm.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(calm, 5);
  const calmOn = await calm.evaluate(() => Module._ql_web_calm());
  await calm.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'no-preference'}]);
  await calm.reload({waitUntil: 'load'});
  await t.waitFrames(calm, 5);
  const calmKept = await calm.evaluate(() => Module._ql_web_calm());
  await calmCtx.close();
  const plainCtx = await t.browser.createBrowserContext();
  const usual = await t.openPage(plainCtx);
  await usual.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(usual, 5);
  const calmOff = await usual.evaluate(() => Module._ql_web_calm());
  await plainCtx.close();
  t.check(calmOn === 1 && calmKept === 1 && calmOff === 0,
          `reduced motion turns CALM MOTION on in a new game and the save keeps it (${calmOn} ${calmKept}; ` +
          `without it ${calmOff})`);

  // The pictures: phones upright and sideways, and a desktop screen.
  const shotCtx = await t.browser.createBrowserContext();
  for (const [name, vp] of [['web_phone_390x844@3.png', PHONE3], ['web_phone_844x390@3.png', sideways(PHONE3)],
                            ['web_phone_360x740@2.png', PHONE2], ['web_phone_740x360@2.png', sideways(PHONE2)],
                            ['web_desktop_1920x1080.png', DESKTOP]]) {
    const page = await phonePage(t, shotCtx, vp);
    await page.goto(t.base, {waitUntil: 'load'});
    // A phone held sideways draws one frame under the card, then waits.
    if (vp.hasTouch && vp.width > vp.height) {
      await page.waitForFunction(() => window.quellmark && window.quellmark.turnShown, {timeout: 30000, polling: 50});
    } else {
      await t.waitFrames(page, 1);
    }
    await sleep(600);
    const ratio = await page.evaluate(() => {
      const cv = document.getElementById('canvas');
      return round(cv.width / cv.clientWidth);
      function round(x) { return Math.round(x * 100) / 100; }
    });
    await page.screenshot({path: path.join(t.out, name)});
    shots.push(`${name} (canvas at ${ratio} px per CSS px)`);
    if (vp === PHONE3) t.check(ratio === 3, `a 3x phone draws at its full pixel ratio (${ratio})`);
    await page.close();
  }
  await shotCtx.close();
  t.figures.layout_shots = shots;
}

// --- frame times of the heavy scene on a slow phone ---

async function pace(t) {
  const query = 'shot-job=7&globe=3&shot-tool=8&shot-kyles=40&shot-rank=4&shot-event=gold&measure=raster';
  t.figures.heavy_throttled = {};
  const context = await t.browser.createBrowserContext();
  for (const ratio of [2, 3]) {
    const page = await t.openPage(context, {touch: true});
    await page.setViewport({...PHONE3, deviceScaleFactor: ratio});
    // Measured at this ratio whatever the pace: the page would fall back to 2.
    await page.evaluateOnNewDocument(() => { window.QL_KEEP_RATIO = true; });
    const client = await page.createCDPSession();
    await client.send('Emulation.setCPUThrottlingRate', {rate: 4});
    await page.goto(`${t.base}?${query}`, {waitUntil: 'load'});
    await page.waitForFunction(() => window.quellmark && window.quellmark.exitStatus !== null,
                               {timeout: 120000, polling: 100});
    const r = await page.evaluate(() => ({update: window.quellmark.update, draw: window.quellmark.draw,
                                          intervals: window.quellmark.intervals,
                                          width: document.getElementById('canvas').width}));
    await client.send('Emulation.setCPUThrottlingRate', {rate: 1});
    const tot = r.update.slice(40, 89).map((u, i) => u + r.draw.slice(40, 89)[i]);
    const iv = r.intervals.slice(40, 89);
    t.figures.heavy_throttled[`ratio_${ratio}`] = {
      canvas_width: r.width, frames: tot.length,
      frame_p50_ms: round2(pct(tot, 0.5)), frame_p99_ms: round2(pct(tot, 0.99)),
      interval_p50_ms: round2(pct(iv, 0.5)), interval_p99_ms: round2(pct(iv, 0.99)),
    };
    t.check(tot.length >= 40 && r.width === 390 * ratio,
            `the heavy scene at pixel ratio ${ratio}, CPU 4x slower: frame p50 ` +
            `${round2(pct(tot, 0.5))} ms, p99 ${round2(pct(tot, 0.99))} ms`);
    await page.close();
  }

  // A phone too slow for its full ratio falls back to 2 (here the heavy scene
  // at 3 with the CPU 8x slower, a frame every 40 ms or so).
  const slow = await t.openPage(context, {touch: true});
  await slow.setViewport(PHONE3);
  const client = await slow.createCDPSession();
  await client.send('Emulation.setCPUThrottlingRate', {rate: 8});
  await slow.goto(`${t.base}?shot-job=7&globe=3&shot-tool=8&shot-kyles=40&shot-rank=4&shot-event=gold`,
                  {waitUntil: 'load'});
  let dropped = false;
  try {
    await slow.waitForFunction(() => window.quellmark && window.quellmark.maxPixelRatio === 2 &&
                                   document.getElementById('canvas').width === 780,
                               {timeout: 30000, polling: 100});
    dropped = true;
  } catch (e) {
    // reported below
  }
  const frames = await slow.evaluate(() => window.quellmark.frames);
  await client.send('Emulation.setCPUThrottlingRate', {rate: 1});
  t.check(dropped, `a phone that falls behind at pixel ratio 3 draws at 2 from then on (after ${frames} frames)`);
  await slow.close();
  await context.close();
}

// --- Lighthouse and axe-core ---

async function audits(t) {
  // axe-core in a page that plays.
  const context = await t.browser.createBrowserContext();
  const page = await t.openPage(context);
  await page.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(page, 20);
  await page.addScriptTag({content: fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8')});
  const axe = await page.evaluate(async () => {
    const r = await window.axe.run(document);
    return {version: window.axe.version, passes: r.passes.length,
            violations: r.violations.map((v) => `${v.id} (${v.impact})`)};
  });
  t.figures.axe = axe;
  t.check(axe.violations.length === 0,
          `axe-core ${axe.version}: ${axe.violations.length} violations ${axe.violations.join(', ')} ` +
          `(${axe.passes} rules pass)`);
  await context.close();

  // Lighthouse on its mobile preset, in the same chromium, from a clean start.
  const {default: lighthouse} = await import('lighthouse');
  const port = Number(new URL(t.browser.wsEndpoint()).port);
  const measure = () => lighthouse(t.base, {port, output: 'json', logLevel: 'error',
                                            onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo']});
  let run = await measure();
  // A trace Lighthouse could not read (no largest paint seen) scores no performance at all:
  // that is a failed measurement, not a slow page, and it is made once more.
  if (run.lhr.categories.performance.score === null) {
    console.log('Lighthouse measured no performance; measuring again');
    run = await measure();
  }
  const lhr = run.lhr;
  fs.writeFileSync(path.join(t.out, 'lighthouse.json'), run.report);
  const score = (c) => lhr.categories[c].score;
  const tti = lhr.audits.interactive.numericValue;
  const failing = Object.values(lhr.audits)
      .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode === 'binary')
      .map((a) => a.id);
  t.figures.lighthouse = {
    version: lhr.lighthouseVersion, form_factor: lhr.configSettings.formFactor,
    performance: score('performance'), accessibility: score('accessibility'),
    best_practices: score('best-practices'), seo: score('seo'),
    interactive_ms: Math.round(tti), first_contentful_paint_ms: Math.round(lhr.audits['first-contentful-paint'].numericValue),
    largest_contentful_paint_ms: Math.round(lhr.audits['largest-contentful-paint'].numericValue),
    total_blocking_time_ms: Math.round(lhr.audits['total-blocking-time'].numericValue),
    failing,
  };
  const l = t.figures.lighthouse;
  t.check(l.performance >= 0.95 && l.accessibility === 1 && l.best_practices === 1 && l.seo >= 0.9 && tti < 3500,
          `Lighthouse ${l.version} (${l.form_factor}): performance ${l.performance}, accessibility ` +
          `${l.accessibility}, best practices ${l.best_practices}, SEO ${l.seo}, interactive ${l.interactive_ms} ms` +
          (failing.length ? `; failing ${failing.join(', ')}` : ''));
}
