// Where the browser tests find Debian's chromium: QUELLMARK_CHROMIUM, or the first of its
// usual names on PATH.
import {execFileSync} from 'node:child_process';

export function findChromium() {
  if (process.env.QUELLMARK_CHROMIUM) return process.env.QUELLMARK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) {
      // try the next name
    }
  }
  throw new Error('no chromium on PATH (set QUELLMARK_CHROMIUM)');
}
