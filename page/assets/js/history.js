// The history tab: finished batch items, newest first, kept in local storage.
import { confirmDialog } from './dialog.js';
import { $, el, escapeText, readStoredJSON } from './dom.js';

const HISTORY_KEY = 'corvane-history';
const HISTORY_MAX = 100;

function readHistory() {
  const list = readStoredJSON(HISTORY_KEY);
  return Array.isArray(list) ? list : [];
}

export function storeHistoryRecord(record) {
  const list = readHistory();
  list.unshift(record);
  if (list.length > HISTORY_MAX) list.pop();
  localStorage.setItem(HISTORY_KEY, JSON.stringify(list));
}

export function renderHistory() {
  const list = readHistory();
  $('historyCount').textContent = '共 ' + list.length + ' 条记录';
  const box = $('historyList');
  box.replaceChildren();
  if (list.length === 0) {
    box.appendChild(el('div', 'history-empty', '暂无处理记录'));
    return;
  }
  for (const rec of list) {
    const r = rec && typeof rec === 'object' ? rec : {};
    const ok = r.ok === true;
    // A pair the user stopped is neither a success nor a fault.
    const stopped = !ok && r.stopped === true;
    const item = el('div', 'history-item ' + (ok ? 'ok' : stopped ? 'stopped' : 'fail'));
    const status = el('span', 'history-status', ok ? '✓' : stopped ? '■' : '✗');
    status.title = ok ? '成功' : stopped ? '已停止' : '失败';
    item.appendChild(status);
    const file = el('span', 'history-file', r.file);
    file.title = escapeText(r.file);
    item.appendChild(file);
    item.appendChild(el('span', 'history-mode', r.mode));
    item.appendChild(el('span', 'history-elapsed', r.elapsed));
    item.appendChild(el('span', 'history-time', r.time));
    box.appendChild(item);
  }
}

export async function clearHistory() {
  const count = readHistory().length;
  if (count === 0) return;
  const ok = await confirmDialog('将删除全部 ' + count + ' 条处理记录，此操作无法撤销。', {
    title: '清空历史', confirmText: '清空', danger: true,
  });
  if (!ok) return;
  localStorage.removeItem(HISTORY_KEY);
  renderHistory();
}
