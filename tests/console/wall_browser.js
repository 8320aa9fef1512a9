// Drives the web wall in Debian's Chromium with playwright-core, taking
// one command a line on standard input and answering on standard output:
//
//   refused URL       the status of a request for URL (no token)   -> STATUS n
//   open URL          the wall page                                 -> OPEN
//   tiles N           waits until N tiles are shown                 -> TILES n
//   dump              every tile: "TILE node cursor title", then
//                     "ROW r text" and "COLOURS r fg:bg ..." (hex
//                     rgb, per cell) for each of its 25 rows        -> END
//   layout            the tiles' text size and extent, and the
//                     window's: "font minWidth maxRight maxBottom
//                     windowWidth windowHeight" (px)                -> LAYOUT ...
//   large NODE        enlarges the node's tile, and back: "font,
//                     then the gaps between its grid and its frame
//                     (left right bottom), and the frame's left top
//                     right bottom" (px)                            -> LARGE ...
//   blink             the page's rules on probe cells: a blinking
//                     yellow on blue one at 0.1 s and 0.6 s, and
//                     the cursor's cell at 0.1 s and 0.3 s (colour,
//                     background, underline colour)                 -> BLINK ...
//   key NODE KEY      clicks the node's tile, presses KEY           -> KEYED
//   post NODE BYTES   POSTs keys from the page's own script         -> STATUS n
//   quit
//
//   node wall_browser.js MODULE_DIR
'use strict';
const path = require('path');
const readline = require('readline');
const os = require('os');
const fs = require('fs');

const moduleDir = process.argv[2];
const { chromium } = require(path.join(moduleDir, 'node_modules', 'playwright-core'));

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch (e) { /* next */ }
    }
  }
  return null;
}

async function main() {
  const executablePath = process.env.LANTHORN_CHROMIUM || findChromium();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lanthorn-wall-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, { executablePath, args, headless: true,
                                                                    viewport: { width: 1400, height: 900 } });
  const page = context.pages()[0] || await context.newPage();
  const say = (line) => process.stdout.write(line + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  try {
    for await (const line of lines) {
      const [command, ...rest] = line.split(' ');
      if (command === 'refused') {
        const response = await page.goto(rest[0]);
        say('STATUS ' + response.status());
      } else if (command === 'open') {
        await page.goto(rest[0]);
        say('OPEN');
      } else if (command === 'tiles') {
        const want = Number(rest[0]);
        await page.waitForFunction((n) => document.querySelectorAll('section.tile').length === n &&
            [...document.querySelectorAll('section.tile .row')].every((r) => r.textContent.length > 0),
            want, { timeout: 20000 }).catch(() => {});
        say('TILES ' + await page.locator('section.tile').count());
      } else if (command === 'dump') {
        const tiles = await page.evaluate(() => {
          const hex = (css) => {
            const m = css.match(/\d+/g) || [];
            return m.slice(0, 3).map((v) => Number(v).toString(16).padStart(2, '0')).join('');
          };
          return [...document.querySelectorAll('section.tile')].map((tile) => ({
            node: tile.dataset.node,
            cursor: tile.querySelector('.screen').dataset.cursor,
            title: tile.querySelector('.title span').textContent,
            rows: [...tile.querySelectorAll('.row')].map((row) => ({
              text: row.textContent,
              colours: [...row.querySelectorAll('span')].flatMap((span) => {
                const s = getComputedStyle(span);
                const cell = hex(s.color) + ':' + hex(s.backgroundColor);
                return Array.from(span.textContent).map(() => cell);
              }).join(' '),
            })),
          }));
        });
        for (const t of tiles) {
          say(`TILE ${t.node} ${t.cursor} ${t.title}`);
          t.rows.forEach((r, i) => { say(`ROW ${i + 1} ${r.text}`); say(`COLOURS ${i + 1} ${r.colours}`); });
        }
        say('END');
      } else if (command === 'layout') {
        const r = await page.evaluate(() => {
          const tiles = [...document.querySelectorAll('section.tile')];
          const boxes = tiles.map((t) => t.getBoundingClientRect());
          const font = parseFloat(getComputedStyle(tiles[0].querySelector('.screen')).fontSize);
          return [font, Math.min(...boxes.map((b) => b.width)), Math.max(...boxes.map((b) => b.right)),
                  Math.max(...boxes.map((b) => b.bottom)), window.innerWidth, window.innerHeight];
        });
        say('LAYOUT ' + r.map((v) => v.toFixed(1)).join(' '));
      } else if (command === 'large') {
        await page.click(`section.tile[data-node="${rest[0]}"]`);
        const tile = await page.waitForSelector(`section.tile.large[data-node="${rest[0]}"]`);
        const r = await tile.evaluate((t) => {
          const frame = t.getBoundingClientRect();
          const grid = t.querySelector('.screen').getBoundingClientRect();
          const border = parseFloat(getComputedStyle(t).borderLeftWidth);
          return [parseFloat(getComputedStyle(t.querySelector('.screen')).fontSize),
                  grid.left - frame.left - border, frame.right - border - grid.right,
                  frame.bottom - border - grid.bottom, frame.left, frame.top, frame.right, frame.bottom];
        });
        await page.click(`section.tile[data-node="${rest[0]}"] .close`);
        say('LARGE ' + r.map((v) => v.toFixed(1)).join(' '));
      } else if (command === 'blink') {
        const r = await page.evaluate(() => {
          const screen = document.createElement('div');
          screen.className = 'screen';
          const sample = (classes, times) => {
            const span = document.createElement('span');
            span.className = classes;
            span.textContent = 'X';
            screen.append(span);
            return times.map((t) => {
              for (const a of span.getAnimations()) { a.pause(); a.currentTime = t; }
              const s = getComputedStyle(span);
              return [s.color, s.backgroundColor, s.textDecorationColor].join('/').replace(/ /g, '');
            });
          };
          document.body.append(screen);
          const out = [...sample('f14 b1 k', [100, 600]), ...sample('f7 b0 cursor', [100, 300])];
          screen.remove();
          return out;
        });
        say('BLINK ' + r.join(' '));
      } else if (command === 'key') {
        await page.click(`section.tile[data-node="${rest[0]}"]`);
        await page.waitForSelector(`section.tile.large[data-node="${rest[0]}"]`);
        await page.keyboard.press(rest[1]);
        say('KEYED');
      } else if (command === 'post') {
        const status = await page.evaluate(async ([node, bytes]) => {
          const token = new URLSearchParams(location.search).get('token');
          const r = await fetch(`/keys?token=${token}&node=${node}`, { method: 'POST', body: bytes });
          return r.status;
        }, rest);
        say('STATUS ' + status);
      } else if (command === 'quit') {
        break;
      }
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => { process.stdout.write('ERROR ' + String(e).split('\n')[0] + '\n'); process.exit(1); });
