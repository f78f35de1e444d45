// The two places the page tells the user something: the toast for the moment,
// the log panel for the record.
import { $, clockText, el, escapeText } from './dom.js';

let toastTimer = null;

export function showToast(text, kind) {
  const toast = $('toast');
  const k = kind === 'error' || kind === 'ok' ? kind : 'warn';
  toast.textContent = escapeText(text);
  toast.classList.remove('ok', 'warn', 'error');
  toast.classList.add(k, 'show');
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.classList.remove('show');
    toastTimer = null;
  }, 2800);
}

// Lines appended while a tool runs, so its card can say what became of it.
const taps = new Set();

// Log events travel apart from call answers and may come just after them, so a
// tap can wait a moment for a line of the level it expects.
export function tapLog() {
  const lines = [];
  taps.add(lines);
  return {
    async stop(waitLevel, ms = 800) {
      const has = () => lines.some((l) => l.level === waitLevel);
      for (let waited = 0; waitLevel && !has() && waited < ms; waited += 50) {
        await new Promise((r) => setTimeout(r, 50));
      }
      taps.delete(lines);
      return lines;
    },
  };
}

export function appendLog(time, level, msg) {
  for (const lines of taps) lines.push({ level, msg: escapeText(msg) });
  const area = $('logArea');
  const line = el('div', 'log-line');
  line.appendChild(el('span', 'log-time', time));
  const lvl = ['info', 'ok', 'warn', 'error'].includes(level) ? level : 'info';
  line.appendChild(el('span', 'log-msg ' + lvl, msg));
  area.appendChild(line);
  area.scrollTop = area.scrollHeight;
}

export function clearLog() {
  const area = $('logArea');
  if (area.children.length === 0) {
    appendLog(clockText(), 'warn', '日志已为空');
  } else {
    area.replaceChildren();
  }
}
