// The subtitle editor tab: load a file, edit, find/replace, save.
//
// The cues live in a model (one record per cue); the table body draws only the rows in
// and near view, so a file of 100,000 cues loads, scrolls, searches and saves as fast
// as a short one. Every operation works on the model; rows are views of it.
import {
  AnalyzeSubtitleSync, CheckSubtitleFonts, DetectSubtitleEncoding, LoadSubtitle, SaveSubtitle, SelectSaveFile,
  SelectSubtitleFile, SelectVideoFile,
} from './bridge.js';
import { $, asList, el, escapeText, show } from './dom.js';
import {
  badTimeMessage, confirmDiscardEdits, confirmSaveOverStrayBytes, firstBadTime, noteLoadWarnings, setEditorDirty,
} from './editstate.js';
import { showToast, tapLog } from './feedback.js';

// ---------- Model ----------

// The loaded file, the cues in table order, whether the rows are numbered by position
// (after a delete) rather than by the indexes loaded, the row the last search stopped at
// and the highlighted cue (-1: none).
let currentSubFile = '';
let cues = [];
let numberByPosition = false;
// The encoding the file was read in; saving writes UTF-8, which is said once per file.
let currentEncoding = '';
let utf8NoteShown = false;
// The choice the source is read in when saving: once saved over, it is UTF-8.
let sourceChoice = '';
// The encoding choice the open file was read with, put back when a re-read is declined.
let loadedChoice = '';
// The cue whose time field the last save refused, marked until the next save.
let markedCue = null;
let findCursor = -1;
let hitPos = -1;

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

function cueFromEntry(entry) {
  const e = entry || {};
  const parts = asList(e.assParts);
  let text = escapeText(e.text);
  // A text box holds only line feeds; the model keeps what a row shows.
  if (text.includes('\r')) text = text.replace(/\r\n?/g, '\n');
  return makeCue(escapeText(e.index), escapeText(e.start), escapeText(e.end), text,
    escapeText(e.format) || 'srt', parts.length > 0 ? parts.map(escapeText) : NO_PARTS);
}

function setCueText(pos, text) {
  const cue = cues[pos];
  cue.text = text;
  sizeCue(cue);
  invalidateFrom(pos);
}

function removeCue(pos) {
  if (cues[pos] === markedCue) markedCue = null;
  cues.splice(pos, 1);
  setEditorDirty(true);
  numberByPosition = true;
  if (hitPos === pos) hitPos = -1;
  else if (hitPos > pos) hitPos--;
  invalidateFrom(pos);
}

function appendCue() {
  const n = cues.length;
  const time = n > 0 ? cues[n - 1].end : '00:00:00,000';
  const format = n > 0 ? cues[0].format : 'srt';
  cues.push(makeCue(String(n + 1), time, time, '', format, NO_PARTS));
  setEditorDirty(true);
  invalidateFrom(n);
  return n;
}

// The cue's text in lower case, kept from one search to the next while the text stays.
function lowerText(cue) {
  if (cue.lowerOf !== cue.text) {
    cue.lower = cue.text.toLowerCase();
    cue.lowerOf = cue.text;
  }
  return cue.lower;
}

// The entries a save sends, one per cue in table order.
function collectCues() {
  return cues.map((cue, k) => ({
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
  for (const cue of cues) sizeCue(cue);
  invalidateFrom(0);
}

// offsets[k] is the top of row k, offsets[n] the height of the whole table; valid up to
// offsetsValid, recomputed from there when asked.
let offsets = new Float64Array(1);
let offsetsValid = 0;

function invalidateFrom(pos) {
  if (pos < offsetsValid) offsetsValid = Math.max(0, pos);
}

function ensureOffsets() {
  const n = cues.length;
  if (offsets.length < n + 1) {
    const grown = new Float64Array(Math.max(n + 1, offsets.length * 2));
    grown.set(offsets.subarray(0, offsetsValid + 1));
    offsets = grown;
  }
  if (offsetsValid > n) offsetsValid = n;
  for (let k = offsetsValid; k < n; k++) offsets[k + 1] = offsets[k] + cues[k].height;
  offsetsValid = n;
}

// The row at height y of the table (the last row below its end).
function rowAt(y) {
  let lo = 0;
  let hi = cues.length - 1;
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

function fillRow(row, pos) {
  const cue = cues[pos];
  const [idx, startField, endField, box] = row.children;
  row.dataset.pos = String(pos);
  idx.textContent = numberByPosition ? String(pos + 1) : cue.label;
  startField.value = cue.start;
  endField.value = cue.end;
  markTime(startField, cue.bad === 'start');
  markTime(endField, cue.bad === 'end');
  box.value = cue.text;
  box.classList.toggle('find-hit', pos === hitPos);
  box.style.height = cue.box > 0 ? cue.box + 'px' : '';
  return cue.box === 0;
}

function dropRows() {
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
    const cue = cues[pos];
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
function render() {
  renderQueued = false;
  const body = $('subTableBody');
  // A hidden tab has no view to fill; it is drawn again when shown.
  if (!rowsBox || body.clientHeight === 0) return;
  for (let pass = 0; pass < 3; pass++) {
    ensureOffsets();
    const n = cues.length;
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
    for (const row of unsized) slack += cues[Number(row.dataset.pos)].height;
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

function queueRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(render);
}

// Redraws every row from the model (after cues were removed, added or changed).
function redraw() {
  dropRows();
  render();
}

// Scrolls the shortest way that shows cue `pos` whole and answers its row.
function revealCue(pos) {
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
  if (!(pos >= 0 && pos < cues.length)) return null;
  const row = revealCue(pos);
  const box = row && row.querySelector('.sub-' + field);
  if (box) box.focus({ preventScroll: true });
  return row;
}

function rowOf(pos) {
  const k = pos - view.first;
  return k >= 0 && k < view.rows.length ? view.rows[k] : null;
}

function showHit(pos) {
  const before = rowOf(hitPos);
  if (before) before.children[3].classList.remove('find-hit');
  hitPos = pos;
  const now = rowOf(pos);
  if (now) now.children[3].classList.add('find-hit');
}

// An edit in a drawn row goes straight into the model; a text box grows with its text.
function onTableInput(ev) {
  const field = ev.target;
  const row = field.closest && field.closest('.sub-row');
  if (!row || !row.dataset.pos) return;
  const pos = Number(row.dataset.pos);
  const cue = cues[pos];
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

function prepareTable() {
  const body = $('subTableBody');
  if (!tableReady) {
    tableReady = true;
    body.addEventListener('scroll', queueRender, { passive: true });
    body.addEventListener('input', onTableInput);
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

// ---------- Statistics ----------

function setStatsCount(n) {
  const stats = $('subStats');
  stats.textContent = stats.textContent.replace(/^共 \d+ 条字幕/, '共 ' + n + ' 条字幕');
}

// ---------- Load and save ----------

export function selectSubEditFile() {
  return SelectSubtitleFile('选择字幕文件', currentSubFile).then(async (path) => {
    if (!path) return null;
    if (!(await confirmDiscardEdits('加载其他文件'))) return null;
    return loadSubEditFile(path);
  });
}

// A new choice of encoding reads the open file again in it.
export async function reloadSubEditFile() {
  if (!currentSubFile) return;
  if (!(await confirmDiscardEdits('按新的编码重新读取'))) {
    $('subEncoding').value = loadedChoice;
    return;
  }
  return loadSubEditFile(currentSubFile);
}

function loadSubEditFile(path) {
  const enc = $('subEncoding').value;
  const tap = tapLog();
  return LoadSubtitle(path, enc).then(async (entries) => {
    const lines = await tap.stop();
    const list = asList(entries);
    if (list.length === 0) {
      showToast('未能解析字幕文件', 'error');
      return;
    }
    noteLoadWarnings(lines);
    currentSubFile = escapeText(path);
    $('subEditFile').value = currentSubFile;
    prepareTable();
    cues = list.map(cueFromEntry);
    numberByPosition = false;
    hitPos = -1;
    markedCue = null;
    invalidateFrom(0);
    render();
    setEditorDirty(false);
    dropSyncUndo();
    const fmt = escapeText(list[0] && list[0].format).toUpperCase();
    $('subStats').textContent = '共 ' + list.length + ' 条字幕  ·  格式: ' + fmt;
    show($('subStats'), true);
    $('subSaveBtn').disabled = false;
    $('subSaveAsBtn').disabled = false;
    show($('subFooterBar'), true);
    currentEncoding = '';
    utf8NoteShown = false;
    sourceChoice = enc;
    loadedChoice = enc;
    $('subDetectedEncoding').textContent = '';
    show($('subMissingFonts'), false);
    const detected = DetectSubtitleEncoding(path, enc).then((name) => {
      currentEncoding = escapeText(name);
      $('subDetectedEncoding').textContent = currentEncoding ? '编码: ' + currentEncoding : '';
    });
    return fmt === 'ASS' ? Promise.all([detected, showMissingFonts(path, enc)]) : detected;
  });
}

// Styled subtitles name their fonts: the ones found nowhere (the file's folder, its
// "fonts" subfolder, the installed fonts) are named above the table.
function showMissingFonts(path, enc) {
  return CheckSubtitleFonts(path, '', enc).then((rows) => {
    if (escapeText(path) !== currentSubFile) return;
    const missing = [];
    for (const row of asList(rows)) {
      const family = row && !escapeText(row.found) ? escapeText(row.family) : '';
      if (family && !missing.includes(family)) missing.push(family);
    }
    $('subMissingFonts').textContent = missing.length > 0 ? '缺少字体: ' + missing.join('、') : '';
    show($('subMissingFonts'), missing.length > 0);
  });
}

// True when it said (once per file) that a file read in another encoding was saved as UTF-8.
function noteSavedAsUtf8(ok) {
  if (ok !== true || utf8NoteShown || !currentEncoding || currentEncoding === 'UTF-8') return false;
  utf8NoteShown = true;
  showToast('已保存为 UTF-8 编码（原文件为 ' + currentEncoding + '）', 'ok');
  return true;
}

// The cues to save, or null when a time field holds no time: that cue's field is
// marked (on the cue, so the mark survives its row being redrawn) and named.
function checkedCues() {
  const list = collectCues();
  if (markedCue) {
    markedCue.bad = '';
    const row = rowOf(cues.indexOf(markedCue));
    markedCue = null;
    if (row) fillRow(row, Number(row.dataset.pos));
  }
  const bad = firstBadTime(list);
  if (!bad) return list;
  markedCue = cues[bad.pos];
  markedCue.bad = bad.field === '开始时间' ? 'start' : 'end';
  const drawn = rowOf(bad.pos);
  if (drawn) fillRow(drawn, bad.pos);
  focusCue(bad.pos, markedCue.bad);
  showToast(badTimeMessage(bad), 'error');
  return null;
}

// overSource: the file itself was written, so it is UTF-8 from now on.
function saveChecked(source, target, list, overSource) {
  const tap = tapLog();
  return SaveSubtitle(source, target, list, sourceChoice).then(async (ok) => {
    const lines = await tap.stop(ok === true ? '' : 'error');
    if (ok === true) {
      setEditorDirty(false);
      if (!noteSavedAsUtf8(ok)) showToast('已保存: ' + lastPathPart(target), 'ok');
      if (overSource) sourceChoice = 'UTF-8';
    } else {
      const err = lines.filter((l) => l.level === 'error').pop();
      showToast(err ? err.msg : '保存失败', 'error');
    }
    return ok;
  }, (err) => {
    tap.stop();
    throw err;
  });
}

export async function saveSubtitle() {
  if (!currentSubFile) return;
  const list = checkedCues();
  if (!list || !(await confirmSaveOverStrayBytes())) return;
  return saveChecked(currentSubFile, currentSubFile, list, true);
}

function lastPathPart(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export function saveSubtitleAs() {
  if (!currentSubFile) return;
  const source = currentSubFile;
  const list = checkedCues();
  if (!list) return;
  return SelectSaveFile('另存为', lastPathPart(source), source).then((target) => {
    if (!target) return null;
    return saveChecked(source, target, list, false);
  });
}

// ---------- Rows: delete, append ----------

export function deleteSubRow(button) {
  const row = button && button.closest('.sub-row');
  if (!row || !row.dataset.pos) return;
  const pos = Number(row.dataset.pos);
  if (!(pos >= 0 && pos < cues.length)) return;
  removeCue(pos);
  redraw();
  setStatsCount(cues.length);
}

export function addSubtitleRow() {
  const pos = appendCue();
  setStatsCount(cues.length);
  redraw();
  ensureOffsets();
  const body = $('subTableBody');
  body.scrollTop = offsets[cues.length];
  render();
  const row = revealCue(pos);
  if (row) row.children[3].focus({ preventScroll: true });
}

// ---------- Find and replace ----------

export function findNextSub() {
  const query = $('subFindInput').value;
  if (query === '') return;
  const n = cues.length;
  if (n === 0) return;
  showHit(-1);
  const caseSensitive = $('subFindCase').checked;
  const needle = caseSensitive ? query : query.toLowerCase();
  findCursor = (findCursor + 1) % n;
  for (let k = 0; k < n; k++) {
    const pos = (findCursor + k) % n;
    const hay = caseSensitive ? cues[pos].text : lowerText(cues[pos]);
    if (hay.includes(needle)) {
      findCursor = pos;
      hitPos = pos;
      const row = revealCue(pos);
      showHit(pos);
      if (row) row.children[3].focus({ preventScroll: true });
      return;
    }
  }
  showToast('未找到匹配内容', 'warn');
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function replaceAllSub() {
  const query = $('subFindInput').value;
  if (query === '') {
    showToast('请输入搜索文本', 'warn');
    return;
  }
  const replacement = $('subReplaceInput').value;
  const caseSensitive = $('subFindCase').checked;
  const probe = new RegExp(escapeRegExp(query), 'i');
  const every = new RegExp(escapeRegExp(query), 'gi');
  let count = 0;
  cues.forEach((cue, pos) => {
    const text = cue.text;
    if (caseSensitive) {
      if (!text.includes(query)) return;
      setCueText(pos, text.split(query).join(replacement));
    } else {
      if (!probe.test(text)) return;
      // A function keeps "$" sequences in the replacement literal.
      setCueText(pos, text.replace(every, () => replacement));
    }
    count++;
  });
  if (count > 0) {
    setEditorDirty(true);
    redraw();
    showToast('已替换 ' + count + ' 处', 'ok');
  } else {
    showToast('未找到匹配内容', 'warn');
  }
}

// ---------- Align to a video ----------

// The times before the last alignment, cue by cue, for its undo.
let syncUndo = null;

function dropSyncUndo() {
  syncUndo = null;
  show($('subSyncUndoBtn'), false);
}

// A time field moved to t × ratio + offset, in its own form and units; a field that
// is no time stays as it is.
const TIME_PARTS = /^(?:(\d+):)?(\d{1,2}):(\d{2})([,.])(\d{1,3})$/;
function movedTime(text, ratio, offset) {
  const m = TIME_PARTS.exec(text);
  if (!m) return text;
  const digits = m[5].length;
  const perSecond = 10 ** digits;
  const units = ((Number(m[1] || 0) * 60 + Number(m[2])) * 60 + Number(m[3])) * perSecond + Number(m[5]);
  const moved = Math.max(0, Math.round(units * ratio + offset * perSecond));
  const fraction = String(moved % perSecond).padStart(digits, '0');
  const seconds = Math.floor(moved / perSecond);
  const pad = (n) => String(n).padStart(2, '0');
  const hours = Math.floor(seconds / 3600);
  const tail = pad(Math.floor(seconds / 60) % 60) + ':' + pad(seconds % 60) + m[4] + fraction;
  if (m[1] === undefined && hours === 0) return tail;
  return String(hours).padStart(m[1] === undefined ? 2 : m[1].length, '0') + ':' + tail;
}

// Finds the timing of the loaded file against a video and moves every cue by it: an
// edit like any other (unsaved until saved), with one step of undo.
export async function syncSubToVideo() {
  if (!currentSubFile) return;
  const video = await SelectVideoFile('选择视频文件');
  if (!video) return;
  const r = (await AnalyzeSubtitleSync(video, currentSubFile, loadedChoice)) || {};
  const confidence = Number(r.confidence || 0).toFixed(2);
  if (r.applied !== true) {
    showToast('未能可靠对齐，保持原时间（置信度 ' + confidence + '）', 'warn');
    return;
  }
  const ratio = Number(r.ratio);
  const offset = Number(r.offset);
  syncUndo = cues.map((cue) => [cue, cue.start, cue.end]);
  for (const cue of cues) {
    cue.start = movedTime(cue.start, ratio, offset);
    cue.end = movedTime(cue.end, ratio, offset);
  }
  setEditorDirty(true);
  redraw();
  show($('subSyncUndoBtn'), true);
  const sign = offset >= 0 ? '+' : '';
  showToast('已按视频对齐: ' + sign + offset.toFixed(3) + ' 秒（置信度 ' + confidence + '），保存后生效', 'ok');
}

export function undoSubSync() {
  if (!syncUndo) return;
  for (const [cue, start, end] of syncUndo) {
    cue.start = start;
    cue.end = end;
  }
  dropSyncUndo();
  setEditorDirty(true);
  redraw();
  showToast('已撤销对齐', 'ok');
}

export function openFindBar() {
  show($('subFindBar'), true);
  $('subFindInput').focus();
}

export function closeFindBar() {
  show($('subFindBar'), false);
  showHit(-1);
}
