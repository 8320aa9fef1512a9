// Renders what a caller received in the headless xterm.js terminal and
// reports the screen: every row as "ROW <n>|<text>", then for each probe
// text "PROBE <text>|<row>|<col>|<fg>|<bg>|<bold>" with the attributes of
// its first cell (fg/bg: palette index, -1 for the default colour), or
// "MISSING <text>".
//
//   node render_screen.js MODULE_DIR BYTES_FILE COLS ROWS PROBE...
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleDir, bytesFile, cols, rows, ...probes] = process.argv.slice(2);
const { Terminal } = require(path.join(moduleDir, 'node_modules', '@xterm', 'headless'));

const term = new Terminal({ cols: Number(cols), rows: Number(rows), allowProposedApi: true });
const data = fs.readFileSync(bytesFile, 'utf8');

function colour(cell, fg) {
  const palette = fg ? cell.isFgPalette() : cell.isBgPalette();
  if (!palette) return -1;
  return fg ? cell.getFgColor() : cell.getBgColor();
}

term.write(data, () => {
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < term.rows; ++y) {
    const text = buffer.getLine(buffer.viewportY + y).translateToString(true);
    lines.push(text);
    console.log(`ROW ${y}|${text}`);
  }
  for (const probe of probes) {
    const y = lines.findIndex((l) => l.includes(probe));
    if (y < 0) {
      console.log(`MISSING ${probe}`);
      continue;
    }
    // Columns count cells; the row text has one character per cell here.
    const x = lines[y].indexOf(probe);
    const cell = buffer.getLine(buffer.viewportY + y).getCell(x);
    console.log(`PROBE ${probe}|${y}|${x}|${colour(cell, true)}|${colour(cell, false)}|` +
                `${cell.isBold() ? 1 : 0}`);
  }
});
