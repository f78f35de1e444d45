// The subtitle editor tab: load a file into rows, edit, find/replace, save.
import { DetectSubtitleEncoding, LoadSubtitle, SaveSubtitle, SelectSaveFile, SelectSubtitleFile } from './bridge.js';
import { $, asList, el, escapeText, show } from './dom.js';
import { showToast } from './feedback.js';

// The loaded file, what each row keeps besides its times and text (its format and
// the other ASS fields), and the row the last search stopped at.
let currentSubFile = '';
let cueMeta = [];
// The encoding the file was read in; saving writes UTF-8, which is said once per file.
let currentEncoding = '';
let utf8NoteShown = false;
// The choice the source is read in when saving: once saved over, it is UTF-8.
let sourceChoice = '';
let findCursor = -1;

function subRows() {
  return Array.from($('subTableBody').querySelectorAll('.sub-row'));
}

function fitTextarea(box) {
  box.style.height = 'auto';
  const frame = box.offsetHeight - box.clientHeight;
  box.style.height = box.scrollHeight + frame + 'px';
}

function makeCueRow(position, index, start, end, text) {
  const row = el('div', 'sub-row');
  row.dataset.pos = String(position);
  row.appendChild(el('div', 'sub-idx', index));
  const startField = el('input', 'sub-time sub-start');
  startField.type = 'text';
  startField.placeholder = 'start';
  startField.value = escapeText(start);
  const endField = el('input', 'sub-time sub-end');
  endField.type = 'text';
  endField.placeholder = 'end';
  endField.value = escapeText(end);
  const box = el('textarea', 'sub-text');
  box.rows = 1;
  box.value = escapeText(text);
  box.addEventListener('input', () => fitTextarea(box));
  const del = el('button', 'sub-del', '✕');
  del.type = 'button';
  del.title = '删除';
  del.dataset.action = 'deleteSubRow';
  row.append(startField, endField, box, del);
  return row;
}

function renderCueRows(entries) {
  const body = $('subTableBody');
  body.replaceChildren();
  entries.forEach((entry, k) => {
    const e = entry || {};
    body.appendChild(makeCueRow(k, e.index, e.start, e.end, e.text));
  });
  body.querySelectorAll('.sub-text').forEach(fitTextarea);
}

function setStatsCount(n) {
  const stats = $('subStats');
  stats.textContent = stats.textContent.replace(/^共 \d+ 条字幕/, '共 ' + n + ' 条字幕');
}

export function selectSubEditFile() {
  return SelectSubtitleFile('选择字幕文件').then((path) => {
    if (!path) return null;
    return loadSubEditFile(path);
  });
}

// A new choice of encoding reads the open file again in it.
export function reloadSubEditFile() {
  if (currentSubFile) return loadSubEditFile(currentSubFile);
}

function loadSubEditFile(path) {
  const enc = $('subEncoding').value;
  return LoadSubtitle(path, enc).then((entries) => {
    const list = asList(entries);
    if (list.length === 0) {
      showToast('未能解析字幕文件', 'error');
      return;
    }
    currentSubFile = escapeText(path);
    $('subEditFile').value = currentSubFile;
    cueMeta = list.map((e) => ({
      format: escapeText(e && e.format) || 'srt',
      assParts: asList(e && e.assParts).map(escapeText),
    }));
    renderCueRows(list);
    const fmt = escapeText(list[0] && list[0].format).toUpperCase();
    $('subStats').textContent = '共 ' + list.length + ' 条字幕  ·  格式: ' + fmt;
    show($('subStats'), true);
    $('subSaveBtn').disabled = false;
    $('subSaveAsBtn').disabled = false;
    show($('subFooterBar'), true);
    currentEncoding = '';
    utf8NoteShown = false;
    sourceChoice = enc;
    $('subDetectedEncoding').textContent = '';
    return DetectSubtitleEncoding(path, enc).then((name) => {
      currentEncoding = escapeText(name);
      $('subDetectedEncoding').textContent = currentEncoding ? '编码: ' + currentEncoding : '';
    });
  });
}

function noteSavedAsUtf8(ok) {
  if (ok !== true || utf8NoteShown || !currentEncoding || currentEncoding === 'UTF-8') return ok;
  utf8NoteShown = true;
  showToast('已保存为 UTF-8 编码（原文件为 ' + currentEncoding + '）', 'ok');
  return ok;
}

function collectCues() {
  return subRows().map((row, k) => {
    const meta = cueMeta[k];
    return {
      index: k + 1,
      start: row.querySelector('.sub-start').value.trim(),
      end: row.querySelector('.sub-end').value.trim(),
      text: row.querySelector('.sub-text').value,
      format: meta ? meta.format : 'srt',
      assParts: meta ? meta.assParts : [],
    };
  });
}

export function saveSubtitle() {
  if (!currentSubFile) return;
  return SaveSubtitle(currentSubFile, currentSubFile, collectCues(), sourceChoice).then((ok) => {
    noteSavedAsUtf8(ok);
    if (ok === true) sourceChoice = 'UTF-8';
    return ok;
  });
}

function lastPathPart(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export function saveSubtitleAs() {
  if (!currentSubFile) return;
  const source = currentSubFile;
  return SelectSaveFile('另存为', lastPathPart(source)).then((target) => {
    if (!target) return null;
    return SaveSubtitle(source, target, collectCues(), sourceChoice).then(noteSavedAsUtf8);
  });
}

function renumberRows() {
  subRows().forEach((row, k) => {
    row.dataset.pos = String(k);
    row.querySelector('.sub-idx').textContent = String(k + 1);
  });
}

export function deleteSubRow(button) {
  const row = button && button.closest('.sub-row');
  if (!row) return;
  const pos = subRows().indexOf(row);
  if (pos < 0) return;
  row.remove();
  cueMeta.splice(pos, 1);
  renumberRows();
  setStatsCount(subRows().length);
}

export function addSubtitleRow() {
  const rows = subRows();
  const n = rows.length;
  const time = n > 0 ? rows[n - 1].querySelector('.sub-end').value : '00:00:00,000';
  const body = $('subTableBody');
  if (n === 0) body.querySelectorAll('.sub-empty').forEach((node) => node.remove());
  const row = makeCueRow(n, n + 1, time, time, '');
  body.appendChild(row);
  cueMeta.push({ format: cueMeta.length > 0 ? cueMeta[0].format : 'srt', assParts: [] });
  setStatsCount(n + 1);
  const box = row.querySelector('.sub-text');
  fitTextarea(box);
  box.focus();
  body.scrollTop = body.scrollHeight;
}

function clearFindHighlights() {
  $('subTableBody').querySelectorAll('.sub-text.find-hit').forEach((box) => box.classList.remove('find-hit'));
}

export function findNextSub() {
  const query = $('subFindInput').value;
  if (query === '') return;
  const rows = subRows();
  const n = rows.length;
  if (n === 0) return;
  clearFindHighlights();
  const caseSensitive = $('subFindCase').checked;
  const needle = caseSensitive ? query : query.toLowerCase();
  findCursor = (findCursor + 1) % n;
  for (let k = 0; k < n; k++) {
    const pos = (findCursor + k) % n;
    const box = rows[pos].querySelector('.sub-text');
    const hay = caseSensitive ? box.value : box.value.toLowerCase();
    if (hay.includes(needle)) {
      findCursor = pos;
      box.classList.add('find-hit');
      rows[pos].scrollIntoView({ block: 'nearest' });
      box.focus({ preventScroll: true });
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
  for (const row of subRows()) {
    const box = row.querySelector('.sub-text');
    const text = box.value;
    if (caseSensitive) {
      if (!text.includes(query)) continue;
      box.value = text.split(query).join(replacement);
    } else {
      if (!probe.test(text)) continue;
      // A function keeps "$" sequences in the replacement literal.
      box.value = text.replace(every, () => replacement);
    }
    fitTextarea(box);
    count++;
  }
  if (count > 0) showToast('已替换 ' + count + ' 处', 'ok');
  else showToast('未找到匹配内容', 'warn');
}

export function openFindBar() {
  show($('subFindBar'), true);
  $('subFindInput').focus();
}

export function closeFindBar() {
  show($('subFindBar'), false);
  clearFindHighlights();
}
