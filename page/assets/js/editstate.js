// What the editor shares with the rest of the page: whether it holds unsaved
// changes, the question before they are dropped, and the check of its time fields.
import { confirmDialog } from './dialog.js';

let dirty = false;

export function setEditorDirty(value) {
  dirty = value === true;
}

export function editorDirty() {
  return dirty;
}

// Resolves true when there is nothing to lose or the user agrees to lose it.
export function confirmDiscardEdits(what = '继续') {
  if (!dirty) return Promise.resolve(true);
  return confirmDialog('字幕编辑中有未保存的修改，' + what + '将丢失这些修改。', {
    title: '未保存的修改', confirmText: '放弃修改', cancelText: '返回编辑', danger: true,
  });
}

// Whether the loaded file had stray bytes that the editor shows as U+FFFD: the backend
// warns of them while it loads.
let strayBytes = false;

export function noteLoadWarnings(lines) {
  strayBytes = lines.some((l) => l.level === 'warn');
}

// Saving over such a file puts U+FFFD in place of its stray bytes for good; resolves
// true when there is no such file or the user agrees.
export async function confirmSaveOverStrayBytes() {
  if (!strayBytes) return true;
  const ok = await confirmDialog('该文件含有无效的 UTF-8 字节，编辑器中显示为 �。覆盖保存后，原来的这些字节将被 � 永久取代。', {
    title: '覆盖原文件', confirmText: '仍然覆盖', cancelText: '取消', danger: true,
  });
  if (ok) strayBytes = false;
  return ok;
}

// SRT "00:01:02,345" and ASS "0:01:02.34" (WebVTT may leave out the hours:
// "01:02.345"); nothing else may reach a saved file.
const TIME_FORM = /^\d{1,2}:[0-5]\d:[0-5]\d[,.]\d{1,3}$/;
const SHORT_VTT_FORM = /^[0-5]\d:[0-5]\d\.\d{3}$/;

export function validTime(text, format = '') {
  if (typeof text !== 'string') return false;
  return TIME_FORM.test(text) || (format === 'vtt' && SHORT_VTT_FORM.test(text));
}

// The first cue (by position) whose start or end is not a time, or null.
export function firstBadTime(cues) {
  for (let k = 0; k < cues.length; k++) {
    const c = cues[k];
    if (!validTime(c.start, c.format)) return { pos: k, field: '开始时间', value: c.start };
    if (!validTime(c.end, c.format)) return { pos: k, field: '结束时间', value: c.end };
  }
  return null;
}

export function badTimeMessage(bad) {
  return '第 ' + (bad.pos + 1) + ' 行' + bad.field + '格式无效: "' + bad.value + '"（应为 00:00:00,000），未保存';
}
