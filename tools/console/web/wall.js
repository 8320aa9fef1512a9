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

  function setLarge(node) {
    if (large !== null && tiles.has(large)) tiles.get(large).tile.classList.remove('large');
    large = node;
    if (node !== null) tiles.get(node).tile.classList.add('large');
    wall.classList.toggle('has-large', node !== null);
  }

  function makeTile(node) {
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
    tile.addEventListener('click', () => { if (large !== node) setLarge(node); });
    let before = null;
    for (const [other, t] of tiles) if (other > node && (before === null || other < before)) before = other;
    wall.insertBefore(tile, before === null ? null : tiles.get(before).tile);
    const entry = { tile, name, screen, rows };
    tiles.set(node, entry);
    empty.classList.add('hidden');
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
