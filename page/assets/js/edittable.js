// The editor's table: the cues (one record each) and the rows that show them.
//
// The table body draws only the rows in and near view, so a file of 100,000 cues loads,
// scrolls, searches and saves as fast as a short one. Every operation works on the
// model; rows are views of it.
import { $, asList, el, escapeText } from './dom.js';
import { setEditorDirty } from './editstate.js';

// The cues in table order, whether the rows are numbered by position (after a delete)
// rather than by the indexes loaded, the cue whose time field the last save refused
// (marked until the next save) and the highlighted cue (-1: none).
export const model = { cues: [], numberByPosition: false, markedCue: null, hitPos: -1 };

// `label` is the index shown as loaded; `format` and `assParts` go back with a save.
// `height` is the row's height in pixels and `box` its text box's: worked out from the
// text, and measured once drawn when a line of it may wrap (`box` 0 until then).
function makeCue(label, start, end, text, format, assParts) {
  const cue = { label, start, end, text, format, assParts, height: 0, box: 0, lower: '', lowerOf: null, bad: '' };
  sizeCue(cue);
  return cue;
}

// SRT cues and added rows share one empty list of ASS fields.
const NO_PARTS = Object.freeze([]);

export function cueFromEntry(entry) {
  const e = entry || {};
  const parts = asList(e.assParts);
  let text = escapeText(e.text);
  // A text box holds only line feeds; the model keeps what a row shows.
  if (text.includes('\r')) text = text.replace(/\r\n?/g, '\n');
  return makeCue(escapeText(e.index), escapeText(e.start), escapeText(e.end), text,
    escapeText(e.format) || 'srt', parts.length > 0 ? parts.map(escapeText) : NO_PARTS);
}

export function setCueText(pos, text) {
  const cue = model.cues[pos];
  cue.text = text;
  sizeCue(cue);
  invalidateFrom(pos);
}

export function removeCue(pos) {
  if (model.cues[pos] === model.markedCue) model.markedCue = null;
  model.cues.splice(pos, 1);
  setEditorDirty(true);
  model.numberByPosition = true;
  if (model.hitPos === pos) model.hitPos = -1;
  else if (model.hitPos > pos) model.hitPos--;
  invalidateFrom(pos);
}

export function appendCue() {
  const n = model.cues.length;
  const time = n > 0 ? model.cues[n - 1].end : '00:00:00,000';
  const format = n > 0 ? model.cues[0].format : 'srt';
  model.cues.push(makeCue(String(n + 1), time, time, '', format, NO_PARTS));
  setEditorDirty(true);
  invalidateFrom(n);
  return n;
}

// The cue's text in lower case, kept from one search to the next while the text stays.
export function lowerText(cue) {
  if (cue.lowerOf !== cue.text) {
    cue.lower = cue.text.toLowerCase();
    cue.lowerOf = cue.text;
  }
  return cue.lower;
}

// The entries a save sends, one per cue in table order.
export function collectCues() {
  return model.cues.map((cue, k) => ({
    index: k + 1,
    start: cue.start.trim(),
    end: cue.end.trim(),
    text: cue.text,
    format: cue.format,
    assParts: cue.assParts,
  }));
}

// ---------- Row heights ----------

// Measured once from a real row (and again when the table's width changes), so that a
// cue's height follows from its text: lines × line height, long lines wrapped by the
// text column's width.
const metrics = { line: 18, boxExtra: 6, border: 2, boxMin: 26, rowExtra: 5, textWidth: 400, wide: 15, cjk: 12, width: -1 };
let measureCtx = null;
let measuredFont = '';
// The width of each UTF-16 unit in the text box's font, measured on first sight
// (0: not yet); CJK ideographs, kana, hangul and full-width forms all take `metrics.cjk`.
let charWidths = new Float32Array(65536);

function charWidth(c) {
  if ((c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0xff00 && c <= 0xff60)) return metrics.cjk;
  let w = charWidths[c];
  if (w === 0) {
    w = measureCtx ? measureCtx.measureText(String.fromCharCode(c)).width : metrics.cjk;
    charWidths[c] = w > 0 ? w : 0.01;
  }
  return w;
}

// Cleared by lineCount when a line may wrap, which only the drawn row can tell for sure.
let linesExact = true;

function lineCount(line) {
  // Most subtitle lines are short: even at full width they fit, so nothing is summed.
  if (line.length * metrics.wide <= metrics.textWidth) return 1;
  let width = 0;
  for (let i = 0; i < line.length; i++) width += charWidth(line.charCodeAt(i));
  // Summed widths leave out kerning, and where words break is the browser's choice:
  // a line well inside the column is one line, anything longer is measured when drawn.
  if (width <= 0.9 * metrics.textWidth) return 1;
  linesExact = false;
  return Math.max(1, Math.ceil(width / metrics.textWidth));
}

function boxHeightFor(lines) {
  return Math.max(metrics.boxMin, Math.ceil(lines * metrics.line + metrics.boxExtra));
}

function sizeCue(cue) {
  linesExact = metrics.width > 0;
  const box = boxHeightFor(textLines(cue.text));
  cue.height = box + metrics.rowExtra;
  cue.box = linesExact ? box : 0;
}

function textLines(text) {
  let lines = 0;
  let from = 0;
  for (;;) {
    const cut = text.indexOf('\n', from);
    if (cut < 0) {
      lines += from === 0 ? lineCount(text) : lineCount(text.slice(from));
      break;
    }
    lines += lineCount(text.slice(from, cut));
    from = cut + 1;
  }
  return lines;
}

// Reads the sizes from one probe row (a single layout). False while the table is not
// shown, when the previous figures stay.
function measureMetrics() {
  const body = $('subTableBody');
  if (!rowsBox || body.clientWidth === 0) return false;
  const probe = makeRow();
  probe.querySelector('.sub-text').value = 'x';
  rowsBox.appendChild(probe);
  const box = probe.querySelector('.sub-text');
  const cs = getComputedStyle(box);
  const px = (v) => parseFloat(v) || 0;
  const padX = px(cs.paddingLeft) + px(cs.paddingRight);
  metrics.line = px(cs.lineHeight) || 1.5 * px(cs.fontSize);
  metrics.border = px(cs.borderTopWidth) + px(cs.borderBottomWidth);
  metrics.boxExtra = px(cs.paddingTop) + px(cs.paddingBottom) + metrics.border;
  metrics.boxMin = px(cs.minHeight);
  metrics.textWidth = Math.max(1, box.clientWidth - padX);
  metrics.wide = px(cs.fontSize) * 1.25;
  metrics.rowExtra = probe.offsetHeight - box.offsetHeight;
  metrics.width = body.clientWidth;
  if (!measureCtx) measureCtx = document.createElement('canvas').getContext('2d');
  const font = [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
  if (font !== measuredFont) {
    measuredFont = font;
    measureCtx.font = font;
    charWidths = new Float32Array(65536);
    metrics.cjk = measureCtx.measureText('中').width || px(cs.fontSize);
  }
  probe.remove();
  return true;
}

function reestimateAll() {
  for (const cue of model.cues) sizeCue(cue);
  invalidateFrom(0);
}

// offsets[k] is the top of row k, offsets[n] the height of the whole table; valid up to
// offsetsValid, recomputed from there when asked.
let offsets = new Float64Array(1);
// The top of row k (k = the number of cues: the height of the whole table).
export function rowTop(k) {
  ensureOffsets();
  return offsets[k];
}
let offsetsValid = 0;

export function invalidateFrom(pos) {
  if (pos < offsetsValid) offsetsValid = Math.max(0, pos);
}

export function ensureOffsets() {
  const n = model.cues.length;
  if (offsets.length < n + 1) {
    const grown = new Float64Array(Math.max(n + 1, offsets.length * 2));
    grown.set(offsets.subarray(0, offsetsValid + 1));
    offsets = grown;
  }
  if (offsetsValid > n) offsetsValid = n;
  for (let k = offsetsValid; k < n; k++) offsets[k + 1] = offsets[k] + model.cues[k].height;
  offsetsValid = n;
}

// The row at height y of the table (the last row below its end).
function rowAt(y) {
  let lo = 0;
  let hi = model.cues.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// ---------- Renderer ----------

// Rows drawn beyond each edge of the view, in pixels.
const OVERSCAN = 320;
// After a jump (find next, a new row) the view is drawn first and the rows beyond it
// only once that frame is out.
let marginsLater = false;
// The element holding the drawn rows; its padding stands in for the rows not drawn.
let rowsBox = null;
// The drawn rows show the cues first, first + 1, ...
const view = { first: 0, rows: [], pool: [] };
let renderQueued = false;

function makeRow() {
  const row = el('div', 'sub-row');
  row.appendChild(el('div', 'sub-idx'));
  const startField = el('input', 'sub-time sub-start');
  startField.type = 'text';
  startField.placeholder = 'start';
  startField.setAttribute('aria-label', '开始时间');
  const endField = el('input', 'sub-time sub-end');
  endField.type = 'text';
  endField.placeholder = 'end';
  endField.setAttribute('aria-label', '结束时间');
  const box = el('textarea', 'sub-text');
  box.rows = 1;
  box.setAttribute('aria-label', '字幕文本');
  const del = el('button', 'sub-del', '✕');
  del.type = 'button';
  del.title = '删除';
  del.setAttribute('aria-label', '删除');
  del.dataset.action = 'deleteSubRow';
  row.append(startField, endField, box, del);
  return row;
}

// Shows cue `pos` in `row`; answers whether the text box still needs its height.
function markTime(field, bad) {
  field.classList.toggle('time-bad', bad);
  if (bad) field.setAttribute('aria-invalid', 'true');
  else field.removeAttribute('aria-invalid');
}

export function fillRow(row, pos) {
  const cue = model.cues[pos];
  const [idx, startField, endField, box] = row.children;
  row.dataset.pos = String(pos);
  idx.textContent = model.numberByPosition ? String(pos + 1) : cue.label;
  startField.value = cue.start;
  endField.value = cue.end;
  markTime(startField, cue.bad === 'start');
  markTime(endField, cue.bad === 'end');
  box.value = cue.text;
  box.classList.toggle('find-hit', pos === model.hitPos);
  box.style.height = cue.box > 0 ? cue.box + 'px' : '';
  return cue.box === 0;
}

export function dropRows() {
  for (const row of view.rows) {
    row.remove();
    view.pool.push(row);
  }
  view.rows = [];
  view.first = 0;
}

// Sizes the text boxes of freshly filled rows: every height read first (one layout for
// the batch), then every height written. Answers whether any row's height changed.
function fitBoxes(rows) {
  if (rows.length === 0) return false;
  const boxes = rows.map((row) => row.children[3]);
  const inner = boxes.map((box) => box.scrollHeight);
  let changed = false;
  boxes.forEach((box, k) => {
    const pos = Number(rows[k].dataset.pos);
    const cue = model.cues[pos];
    const h = Math.max(metrics.boxMin, inner[k] + metrics.border);
    box.style.height = h + 'px';
    cue.box = h;
    const rowHeight = h + metrics.rowExtra;
    if (rowHeight !== cue.height) {
      cue.height = rowHeight;
      invalidateFrom(pos);
      changed = true;
    }
  });
  return changed;
}

// Draws the rows in and near view of the table body, reusing the drawn ones that stay.
export function render() {
  renderQueued = false;
  const body = $('subTableBody');
  // A hidden tab has no view to fill; it is drawn again when shown.
  if (!rowsBox || body.clientHeight === 0) return;
  for (let pass = 0; pass < 3; pass++) {
    ensureOffsets();
    const n = model.cues.length;
    const top = body.scrollTop;
    const height = body.clientHeight;
    const anchor = n > 0 ? rowAt(top) : 0;
    const anchorShift = n > 0 ? top - offsets[anchor] : 0;
    const atEnd = n > 0 && top > 0 && top + height >= offsets[n] - 1;
    let a = 0;
    let b = 0;
    if (n > 0) {
      const margin = marginsLater ? 0 : OVERSCAN;
      a = rowAt(Math.max(0, top - margin));
      b = rowAt(top + height + margin) + 1;
    }
    const last = view.first + view.rows.length;
    const keepFrom = Math.max(a, view.first);
    const keepTo = Math.min(b, last);
    const kept = [];
    view.rows.forEach((row, k) => {
      const pos = view.first + k;
      if (pos >= keepFrom && pos < keepTo) {
        kept.push(row);
      } else {
        row.remove();
        view.pool.push(row);
      }
    });
    const take = () => view.pool.pop() || makeRow();
    const unsized = [];
    const head = [];
    const tail = [];
    const headEnd = kept.length > 0 ? keepFrom : b;
    for (let pos = a; pos < headEnd; pos++) {
      const row = take();
      if (fillRow(row, pos)) unsized.push(row);
      head.push(row);
    }
    if (kept.length > 0) {
      for (let pos = keepTo; pos < b; pos++) {
        const row = take();
        if (fillRow(row, pos)) unsized.push(row);
        tail.push(row);
      }
    }
    if (head.length > 0) rowsBox.prepend(...head);
    if (tail.length > 0) rowsBox.append(...tail);
    view.first = a;
    view.rows = head.concat(kept, tail);
    // While the new rows are measured they are one line high: the padding below makes
    // up for that, so the table never shrinks under the view (which would scroll it).
    let slack = 0;
    for (const row of unsized) slack += model.cues[Number(row.dataset.pos)].height;
    rowsBox.style.paddingTop = offsets[a] + 'px';
    rowsBox.style.paddingBottom = offsets[n] - offsets[b] + slack + 'px';
    const changed = fitBoxes(unsized);
    ensureOffsets();
    rowsBox.style.paddingBottom = offsets[n] - offsets[b] + 'px';
    // Rows above the view that turned out taller or shorter than estimated must not
    // move what the user is looking at; a view at the end stays at the end.
    if (n > 0 && changed) {
      const want = atEnd ? offsets[n] - height : offsets[anchor] + anchorShift;
      if (Math.abs(want - top) >= 1) body.scrollTop = want;
    }
    if (!changed && head.length === 0 && tail.length === 0) break;
  }
}

export function queueRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(render);
}

// Redraws every row from the model (after cues were removed, added or changed).
export function redraw() {
  dropRows();
  render();
}

// Scrolls the shortest way that shows cue `pos` whole and answers its row.
export function revealCue(pos) {
  const body = $('subTableBody');
  if (!rowOf(pos) && !marginsLater) {
    marginsLater = true;
    requestAnimationFrame(() => setTimeout(() => {
      marginsLater = false;
      queueRender();
    }));
  }
  for (let pass = 0; pass < 3; pass++) {
    ensureOffsets();
    const top = offsets[pos];
    const bottom = offsets[pos + 1];
    const viewTop = body.scrollTop;
    const viewHeight = body.clientHeight;
    let want = viewTop;
    if (top < viewTop || bottom - top > viewHeight) want = top;
    else if (bottom > viewTop + viewHeight) want = bottom - viewHeight;
    if (Math.abs(want - viewTop) >= 1) body.scrollTop = want;
    render();
    if (Math.abs(body.scrollTop - viewTop) < 1) break;
  }
  return rowOf(pos);
}

// Brings cue `pos` into view and focuses one of its fields ('start', 'end' or 'text'),
// for whoever needs to point the user at a cue that may not be drawn.
export function focusCue(pos, field = 'text') {
  if (!(pos >= 0 && pos < model.cues.length)) return null;
  const row = revealCue(pos);
  const box = row && row.querySelector('.sub-' + field);
  if (box) box.focus({ preventScroll: true });
  return row;
}

export function rowOf(pos) {
  const k = pos - view.first;
  return k >= 0 && k < view.rows.length ? view.rows[k] : null;
}

export function showHit(pos) {
  const before = rowOf(model.hitPos);
  if (before) before.children[3].classList.remove('find-hit');
  model.hitPos = pos;
  const now = rowOf(pos);
  if (now) now.children[3].classList.add('find-hit');
}

// An edit in a drawn row goes straight into the model; a text box grows with its text.
function onTableInput(ev) {
  const field = ev.target;
  const row = field.closest && field.closest('.sub-row');
  if (!row || !row.dataset.pos) return;
  const pos = Number(row.dataset.pos);
  const cue = model.cues[pos];
  if (!cue) return;
  setEditorDirty(true);
  const time = field.classList.contains('sub-start') ? 'start' : field.classList.contains('sub-end') ? 'end' : '';
  if (time !== '') {
    cue[time] = field.value;
    if (cue.bad === time) {
      // Being corrected: the next save checks it again.
      cue.bad = '';
      markTime(field, false);
    }
  } else if (field.classList.contains('sub-text')) {
    cue.text = field.value;
    const before = cue.height;
    sizeCue(cue);
    if (cue.box > 0) field.style.height = cue.box + 'px';
    else {
      field.style.height = '';
      fitBoxes([row]);
    }
    if (cue.height !== before) {
      invalidateFrom(pos);
      queueRender();
    }
  }
}

// The row field an event came from: [field, position, which] ('start', 'end', 'text'), or null.
function fieldOf(ev) {
  const field = ev.target;
  const row = field && field.closest && field.closest('.sub-row');
  if (!row || !row.dataset.pos) return null;
  const pos = Number(row.dataset.pos);
  if (!model.cues[pos]) return null;
  for (const which of ['start', 'end', 'text']) if (field.classList.contains('sub-' + which)) return [field, pos, which];
  return null;
}

// A confirmed text keeps no line break at its end: saved, it would be an empty line.
function tidyText(field, pos) {
  const cue = model.cues[pos];
  const tidy = cue.text.replace(/\n+$/, '');
  if (tidy === cue.text) return;
  const caret = Math.min(field.selectionStart, tidy.length);
  field.value = tidy;
  field.setSelectionRange(caret, caret);
  onTableInput({ target: field });
}

// Enter confirms the field and goes on to the same field of the next cue (the last
// cue's field is left); Shift+Enter is the text box's own: a line break. Enter that
// ends an input method's composition (typing Chinese) is the input method's.
function onTableKeydown(ev) {
  if (ev.key !== 'Enter' || ev.shiftKey || ev.ctrlKey || ev.altKey || ev.metaKey) return;
  if (ev.isComposing || ev.keyCode === 229) return;
  const found = fieldOf(ev);
  if (!found) return;
  const [field, pos, which] = found;
  ev.preventDefault();
  if (which === 'text') tidyText(field, pos);
  if (pos + 1 < model.cues.length) focusCue(pos + 1, which);
  else field.blur();
}

// Leaving a text box after an edit confirms it too.
function onTableChange(ev) {
  const found = fieldOf(ev);
  if (found && found[2] === 'text') tidyText(found[0], found[1]);
}

function onTableResize() {
  const body = $('subTableBody');
  if (body.clientWidth !== metrics.width && body.clientWidth > 0 && measureMetrics()) {
    reestimateAll();
    redraw();
  } else {
    queueRender();
  }
}

let tableReady = false;

export function prepareTable() {
  const body = $('subTableBody');
  if (!tableReady) {
    tableReady = true;
    body.addEventListener('scroll', queueRender, { passive: true });
    body.addEventListener('input', onTableInput);
    body.addEventListener('keydown', onTableKeydown);
    body.addEventListener('change', onTableChange);
    if (typeof ResizeObserver === 'function') new ResizeObserver(onTableResize).observe(body);
  }
  if (!rowsBox) rowsBox = el('div', 'sub-rows');
  view.rows = [];
  view.first = 0;
  rowsBox.replaceChildren();
  body.replaceChildren(rowsBox);
  body.scrollTop = 0;
  measureMetrics();
}
