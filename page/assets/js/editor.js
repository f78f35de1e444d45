// The subtitle editor tab: load a file, edit, find/replace, align, save. The table and
// its model are in edittable.js.
import {
  AnalyzeSubtitleSync, CheckSubtitleFonts, DetectSubtitleEncoding, LoadSubtitle, SaveSubtitle, SelectSaveFile,
  SelectSubtitleFile, SelectVideoFile,
} from './bridge.js';
import { $, asList, escapeText, show } from './dom.js';
import {
  appendCue, collectCues, cueFromEntry, fillRow, focusCue, invalidateFrom, lowerText, model, prepareTable, redraw,
  removeCue, render, revealCue, rowOf, rowTop, setCueText, showHit,
} from './edittable.js';
import {
  badTimeMessage, confirmDiscardEdits, confirmSaveOverStrayBytes, firstBadTime, noteLoadWarnings, setEditorDirty,
} from './editstate.js';
import { showToast, tapLog } from './feedback.js';

export { focusCue };

// The loaded file.
let currentSubFile = '';
// The encoding the file was read in, which a save keeps.
let currentEncoding = '';
// The choice the source is read in when saving: the loaded one, until a save had to
// turn the file into UTF-8.
let sourceChoice = '';
// The encoding choice the open file was read with, put back when a re-read is declined.
let loadedChoice = '';
// The row the last search stopped at.
let findCursor = -1;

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
    model.cues = list.map(cueFromEntry);
    model.numberByPosition = false;
    model.hitPos = -1;
    model.markedCue = null;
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

// The cues to save, or null when a time field holds no time: that cue's field is
// marked (on the cue, so the mark survives its row being redrawn) and named.
function checkedCues() {
  const list = collectCues();
  if (model.markedCue) {
    model.markedCue.bad = '';
    const row = rowOf(model.cues.indexOf(model.markedCue));
    model.markedCue = null;
    if (row) fillRow(row, Number(row.dataset.pos));
  }
  const bad = firstBadTime(list);
  if (!bad) return list;
  model.markedCue = model.cues[bad.pos];
  model.markedCue.bad = bad.field === '开始时间' ? 'start' : 'end';
  const drawn = rowOf(bad.pos);
  if (drawn) fillRow(drawn, bad.pos);
  focusCue(bad.pos, model.markedCue.bad);
  showToast(badTimeMessage(bad), 'error');
  return null;
}

// The save keeps the file's encoding; the backend warns when a new character made it
// UTF-8, and when the file itself was written it is read as UTF-8 from then on.
function saveChecked(source, target, list, overSource) {
  const tap = tapLog();
  return SaveSubtitle(source, target, list, sourceChoice).then(async (ok) => {
    const lines = await tap.stop(ok === true ? '' : 'error');
    if (ok === true) {
      setEditorDirty(false);
      const changed = lines.filter((l) => l.level === 'warn').pop();
      if (changed) showToast(changed.msg, 'warn');
      else showToast('已保存: ' + lastPathPart(target), 'ok');
      if (changed && overSource) sourceChoice = 'UTF-8';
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
  if (!(pos >= 0 && pos < model.cues.length)) return;
  removeCue(pos);
  redraw();
  setStatsCount(model.cues.length);
}

export function addSubtitleRow() {
  const pos = appendCue();
  setStatsCount(model.cues.length);
  redraw();
  const body = $('subTableBody');
  body.scrollTop = rowTop(model.cues.length);
  render();
  const row = revealCue(pos);
  if (row) row.children[3].focus({ preventScroll: true });
}

// ---------- Find and replace ----------

export function findNextSub() {
  const query = $('subFindInput').value;
  if (query === '') return;
  const n = model.cues.length;
  if (n === 0) return;
  showHit(-1);
  const caseSensitive = $('subFindCase').checked;
  const needle = caseSensitive ? query : query.toLowerCase();
  findCursor = (findCursor + 1) % n;
  for (let k = 0; k < n; k++) {
    const pos = (findCursor + k) % n;
    const hay = caseSensitive ? model.cues[pos].text : lowerText(model.cues[pos]);
    if (hay.includes(needle)) {
      findCursor = pos;
      model.hitPos = pos;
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
  model.cues.forEach((cue, pos) => {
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
  syncUndo = model.cues.map((cue) => [cue, cue.start, cue.end]);
  for (const cue of model.cues) {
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
