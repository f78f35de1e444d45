// The subtitle editor tab: load a file into rows, edit, find/replace, save.
import { LoadSubtitle, SaveSubtitle, SelectSaveFile, SelectSubtitleFile } from './bridge.js';
import { $, asList, el, escapeText, show } from './dom.js';
import { badTimeMessage, confirmDiscardEdits, firstBadTime, setEditorDirty } from './editstate.js';
import { showToast, tapLog } from './feedback.js';

// The loaded file, what each row keeps besides its times and text (its format and
// the other ASS fields), and the row the last search stopped at.
let currentSubFile = '';
let cueMeta = [];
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
  return SelectSubtitleFile('选择字幕文件', currentSubFile).then(async (path) => {
    if (!path) return null;
    if (!(await confirmDiscardEdits('加载其他文件'))) return null;
    return LoadSubtitle(path).then((entries) => {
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
      setEditorDirty(false);
      const fmt = escapeText(list[0] && list[0].format).toUpperCase();
      $('subStats').textContent = '共 ' + list.length + ' 条字幕  ·  格式: ' + fmt;
      show($('subStats'), true);
      $('subSaveBtn').disabled = false;
      $('subSaveAsBtn').disabled = false;
      show($('subFooterBar'), true);
    });
  });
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

// The cues to save, or null when a time field holds no time: that row is marked
// and the user told which one.
function checkedCues() {
  const cues = collectCues();
  $('subTableBody').querySelectorAll('.time-bad').forEach((f) => {
    f.classList.remove('time-bad');
    f.removeAttribute('aria-invalid');
  });
  const bad = firstBadTime(cues);
  if (!bad) return cues;
  const row = subRows()[bad.pos];
  if (row) {
    const field = row.querySelector(bad.field === '开始时间' ? '.sub-start' : '.sub-end');
    field.classList.add('time-bad');
    field.setAttribute('aria-invalid', 'true');
    row.scrollIntoView({ block: 'nearest' });
    field.focus({ preventScroll: true });
  }
  showToast(badTimeMessage(bad), 'error');
  return null;
}

function saveChecked(source, target, cues) {
  const tap = tapLog();
  return SaveSubtitle(source, target, cues).then(async (ok) => {
    const lines = await tap.stop(ok === true ? '' : 'error');
    if (ok === true) {
      setEditorDirty(false);
      showToast('已保存: ' + lastPathPart(target), 'ok');
    } else {
      const err = lines.filter((l) => l.level === 'error').pop();
      showToast(err ? err.msg : '保存失败', 'error');
    }
  }, (err) => {
    tap.stop();
    throw err;
  });
}

export function saveSubtitle() {
  if (!currentSubFile) return;
  const cues = checkedCues();
  if (!cues) return;
  return saveChecked(currentSubFile, currentSubFile, cues);
}

function lastPathPart(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export function saveSubtitleAs() {
  if (!currentSubFile) return;
  const source = currentSubFile;
  const cues = checkedCues();
  if (!cues) return;
  return SelectSaveFile('另存为', lastPathPart(source), source).then((target) => {
    if (!target) return null;
    return saveChecked(source, target, cues);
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
  setEditorDirty(true);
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
  setEditorDirty(true);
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
  if (count > 0) setEditorDirty(true);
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
