// The wall's page: one tile per node from the server's event stream
// ("screen" with a node's whole screen, "gone" when its door ended),
// and, with keys on, the keys typed on an enlarged tile sent by POST.
'use strict';
(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const keysOn = document.body.dataset.keys === 'on';
  const wall = document.getElementById('wall');
  const empty = document.getElementById('empty');
  const status = document.getElementById('status');
  const tiles = new Map();  // node -> {tile, title, rows, shown}
  let large = null;         // the node shown large

  document.getElementById('mode').textContent =
    keysOn ? 'keys typed on an enlarged node go to its keyboard' : 'watching only';

  // Font sizes at which the tiles fill the window: for each count of tiles
  // a line, the size that lets every tile show whole; the largest wins.
  // A tile's size at a font size comes from a hidden tile measured once.
  const kLegibleFont = 9;  // smaller than this and the wall scrolls instead
  const kLineHeight = 1.15;
  let cell = null;  // {width: of 80 cells per px of font, extraWidth, extraHeight}
  function measure() {
    const parts = makeTileElement(-1);
    const probe = parts.tile;
    parts.name.textContent = 'Node';
    probe.style.cssText = 'position: absolute; visibility: hidden; left: 0; top: 0;';
    const screen = probe.querySelector('.screen');
    screen.style.fontSize = '100px';
    screen.firstChild.textContent = '\u2588'.repeat(80);
    document.body.append(probe);
    const width = screen.getBoundingClientRect().width;
    cell = {
      width: width / 100,
      extraWidth: probe.getBoundingClientRect().width - width,
      extraHeight: probe.getBoundingClientRect().height - screen.getBoundingClientRect().height,
    };
    probe.remove();
  }
  function fontFitting(count, width, height, gap) {
    let best = 0;
    for (let perLine = 1; perLine <= count; perLine++) {
      const lines = Math.ceil(count / perLine);
      const w = (width - gap * (perLine - 1)) / perLine - cell.extraWidth;
      const h = (height - gap * (lines - 1)) / lines - cell.extraHeight;
      best = Math.max(best, Math.min(w / cell.width, h / (25 * kLineHeight)));
    }
    return Math.floor(best * 10) / 10;  // a little under, so nothing wraps
  }
  function fit() {
    if (cell === null) measure();
    const style = getComputedStyle(wall);
    const gap = parseFloat(style.columnGap) || 0;
    const width = wall.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 1;
    const height = window.innerHeight - wall.getBoundingClientRect().top -
                   parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - 1;
    const tiles = Math.max(1, wall.querySelectorAll('section.tile').length);
    wall.style.setProperty('--tile-font', Math.max(kLegibleFont, fontFitting(tiles, width, height, gap)) + 'px');
    const margin = Math.min(window.innerWidth, window.innerHeight) * 0.02;
    wall.style.setProperty('--large-font',
        Math.max(kLegibleFont, fontFitting(1, window.innerWidth - margin, window.innerHeight - margin, 0)) + 'px');
  }
  window.addEventListener('resize', fit);

  function setLarge(node) {
    if (large !== null && tiles.has(large)) tiles.get(large).tile.classList.remove('large');
    large = node;
    if (node !== null) tiles.get(node).tile.classList.add('large');
    wall.classList.toggle('has-large', node !== null);
  }

  function makeTileElement(node) {
    const tile = document.createElement('section');
    tile.className = 'tile';
    tile.dataset.node = String(node);
    const title = document.createElement('h2');
    title.className = 'title';
    const name = document.createElement('span');
    const close = document.createElement('button');
    close.className = 'close';
    close.textContent = '\u00d7';
    close.title = 'Back to the wall';
    close.addEventListener('click', (e) => { e.stopPropagation(); setLarge(null); });
    title.append(name, close);
    const screen = document.createElement('div');
    screen.className = 'screen';
    const rows = [];
    for (let r = 0; r < 25; r++) {
      const row = document.createElement('div');
      row.className = 'row';
      screen.append(row);
      rows.push({ el: row, key: '' });
    }
    tile.append(title, screen);
    return { tile, name, screen, rows };
  }

  function makeTile(node) {
    const entry = makeTileElement(node);
    const tile = entry.tile;
    tile.addEventListener('click', () => { if (large !== node) setLarge(node); });
    let before = null;
    for (const [other, t] of tiles) if (other > node && (before === null || other < before)) before = other;
    wall.insertBefore(tile, before === null ? null : tiles.get(before).tile);
    tiles.set(node, entry);
    empty.classList.add('hidden');
    fit();
    return entry;
  }

  // A row as runs of cells of one attribute; the cursor's cell a run of its own.
  function drawRow(row, glyphs, attrs, cursorColumn) {
    const key = glyphs.join('') + attrs + cursorColumn;
    if (row.key === key) return;
    row.key = key;
    const spans = [];
    let start = 0;
    for (let c = 1; c <= 80; c++) {
      const a = attrs.substr(2 * start, 2);
      const breaks = c === 80 || attrs.substr(2 * c, 2) !== a || c === cursorColumn ||
                     c + 1 === cursorColumn;
      if (!breaks) continue;
      const value = parseInt(a, 16);
      const span = document.createElement('span');
      span.className = 'f' + (value & 15) + ' b' + ((value >> 4) & 7) + (value & 128 ? ' k' : '');
      if (start + 1 === cursorColumn) span.classList.add('cursor');
      span.textContent = glyphs.slice(start, c).join('');
      spans.push(span);
      start = c;
    }
    row.el.replaceChildren(...spans);
  }

  function onScreen(d) {
    const entry = tiles.get(d.node) || makeTile(d.node);
    entry.name.textContent = 'Node ' + d.node + (d.caller ? ' \u00b7 ' + d.caller : '');
    const [column, rowOfCursor] = d.cursor;
    entry.screen.dataset.cursor = column + ',' + rowOfCursor;
    for (let r = 0; r < 25; r++)
      drawRow(entry.rows[r], Array.from(d.rows[r]), d.attrs[r], rowOfCursor === r + 1 ? column : 0);
  }

  function onGone(d) {
    const entry = tiles.get(d.node);
    if (!entry) return;
    if (large === d.node) setLarge(null);
    entry.tile.remove();
    tiles.delete(d.node);
    empty.classList.toggle('hidden', tiles.size > 0);
    fit();
  }

  const events = new EventSource('/events?token=' + encodeURIComponent(token));
  events.addEventListener('screen', (e) => onScreen(JSON.parse(e.data)));
  events.addEventListener('gone', (e) => onGone(JSON.parse(e.data)));
  events.addEventListener('open', () => { status.textContent = 'live'; });
  events.addEventListener('error', () => {
    status.textContent = 'reconnecting';
    // The nodes come again with the next stream.
    for (const node of [...tiles.keys()]) onGone({ node });
  });

  // Keys as a terminal sends them: the door's keyboard reads the same bytes.
  const named = {
    Enter: '\r', Backspace: '\x7f', Tab: '\t', Escape: '\x1b',
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D',
    Home: '\x1b[H', End: '\x1b[F', Insert: '\x1b[2~', Delete: '\x1b[3~',
    PageUp: '\x1b[5~', PageDown: '\x1b[6~',
    F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS', F5: '\x1b[15~', F6: '\x1b[17~',
    F7: '\x1b[18~', F8: '\x1b[19~', F9: '\x1b[20~', F10: '\x1b[21~',
  };
  function keyBytes(e) {
    if (e.metaKey || e.altKey) return null;
    if (e.ctrlKey) {
      if (e.key.length !== 1) return null;
      const code = e.key.toUpperCase().charCodeAt(0);
      return code >= 64 && code < 96 ? String.fromCharCode(code - 64) : null;
    }
    if (named[e.key]) return named[e.key];
    return [...e.key].length === 1 ? e.key : null;
  }

  let sending = Promise.resolve();
  function send(node, bytes) {
    sending = sending.then(() => fetch(
      '/keys?token=' + encodeURIComponent(token) + '&node=' + node,
      { method: 'POST', body: bytes, cache: 'no-store', credentials: 'same-origin' }))
      .then((r) => { if (!r.ok) status.textContent = 'key refused (' + r.status + ')'; })
      .catch(() => { status.textContent = 'key not sent'; });
  }

  document.addEventListener('keydown', (e) => {
    if (large === null) return;
    if (!keysOn) {
      if (e.key === 'Escape') setLarge(null);
      return;
    }
    const bytes = keyBytes(e);
    if (bytes === null) return;
    e.preventDefault();
    send(large, bytes);
  });
})();
