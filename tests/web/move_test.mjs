// Moving a game between the desktop and the page through the real service: a
// code the desktop got (run.sh gives it, with what the desktop's game is) brings
// that game into the page; the page then gets a code for its game, which
// run.sh hands back to a desktop. Browser to browser goes the same way through
// two pages of their own storage.
import fs from 'node:fs';
import path from 'node:path';

// What the panel says once its request is answered (see ql_web_move_said).
async function said(page, timeout = 20000) {
  await page.waitForFunction(() => Module.ccall('ql_web_move_said', 'string', [], []) !== '',
                             {timeout, polling: 50});
  return page.evaluate(() => Module.ccall('ql_web_move_said', 'string', [], []));
}

const what = (page) => page.evaluate(() => Module.ccall('ql_web_move_summary', 'string', [], []));
const move = (page, what, code = '') =>
  page.evaluate((w, c) => Module.ccall('ql_web_move', null, ['number', 'string'], [w, c]), what, code);

async function freshPage(t) {
  const context = await t.browser.createBrowserContext();
  const page = await t.openPage(context);
  await page.goto(t.base, {waitUntil: 'load'});
  await t.waitFrames(page, 30);
  return {context, page};
}

export async function moveChecks(t) {
  const {opt, check, out} = t;
  const code = opt('--move-code', '');
  const desktopWhat = opt('--move-what', '');
  if (!code) return;

  // The desktop's game, typed into the page in lower case without its dashes.
  const first = await freshPage(t);
  const before = await what(first.page);
  await move(first.page, 1, code.toLowerCase().replace(/-/g, ''));
  const arrived = await said(first.page);
  check(arrived === 'CLOSED', `the desktop's game moves into the page (${arrived})`);
  const got = await what(first.page);
  check(got === desktopWhat,
        `the page plays the desktop's game, its cash, job, tools and crew: ${got} (was ${before}; the desktop's ${desktopWhat})`);
  await move(first.page, 1, code);
  const again = await said(first.page);
  check(again.startsWith('No game waits under that code'), `a used code says so (${again})`);
  check((await what(first.page)) === got, 'a used code changes nothing');

  // The page's game, to a second page (browser to browser) and to a desktop (run.sh).
  await move(first.page, 0);
  const shown = await said(first.page);
  check(/^CODE [0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{2}$/.test(shown), `the page gets a code for its game (${shown})`);
  const second = await freshPage(t);
  await move(second.page, 1, shown.slice(5));
  const moved = await said(second.page);
  const secondWhat = await what(second.page);
  check(moved === 'CLOSED' && secondWhat === got,
        `the page's game moves into another page (${moved}: ${secondWhat})`);
  await move(second.page, 0);
  const back = await said(second.page);
  if (back.startsWith('CODE ')) {
    fs.writeFileSync(path.join(out, 'move_back.json'),
                     JSON.stringify({code: back.slice(5), what: secondWhat}) + '\n');
  }
  check(back.startsWith('CODE '), `the second page gets a code to move its game to a desktop (${back})`);
  await first.context.close();
  await second.context.close();
}
