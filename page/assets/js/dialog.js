// The page's own modal: a question with a few answers, in the page's style and
// reachable by keyboard. One at a time; a second request waits for the first.
import { el } from './dom.js';

let queue = Promise.resolve();
let openCount = 0;

export function dialogOpen() {
  return openCount > 0;
}

// Another modal of the page (the file picker) holds the page's keys while it is open.
export function holdModal() {
  openCount++;
}

export function releaseModal() {
  openCount--;
}

function focusables(box) {
  return Array.from(box.querySelectorAll('button:not([disabled])'));
}

// Shows `message` with the answers in `choices` ([{value, label, kind}], kind
// "primary", "danger" or "secondary"); resolves with the chosen value, or with
// `cancelValue` on Esc. The first primary or danger choice has the focus.
function showChoice({ title, message, detail, choices, cancelValue }) {
  return new Promise((resolve) => {
    openCount++;
    const before = document.activeElement;
    const overlay = el('div', 'modal-overlay');
    const box = el('div', 'modal');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.id = 'modalDialog';
    const head = el('div', 'modal-title', title || '请确认');
    head.id = 'modalTitle';
    box.setAttribute('aria-labelledby', 'modalTitle');
    const body = el('div', 'modal-message', message);
    body.id = 'modalMessage';
    box.setAttribute('aria-describedby', 'modalMessage');
    box.append(head, body);
    if (detail) box.appendChild(el('div', 'modal-detail', detail));
    const bar = el('div', 'modal-actions');
    for (const c of choices) {
      const b = el('button', 'btn btn-' + (c.kind || 'secondary'), c.label);
      b.type = 'button';
      b.dataset.choice = String(c.value);
      b.addEventListener('click', () => finish(c.value));
      bar.appendChild(b);
    }
    box.appendChild(bar);
    overlay.appendChild(box);

    function onKey(ev) {
      if (ev.key === 'Escape') {
        ev.preventDefault();
        ev.stopPropagation();
        finish(cancelValue);
      } else if (ev.key === 'Tab') {
        // Keep the focus inside the dialog.
        const list = focusables(box);
        const i = list.indexOf(document.activeElement);
        const next = ev.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : (i + 1) % list.length;
        ev.preventDefault();
        list[next].focus();
      }
    }
    function finish(value) {
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      openCount--;
      if (before && typeof before.focus === 'function' && document.contains(before)) before.focus();
      resolve(value);
    }
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    const main = bar.querySelector('.btn-primary, .btn-danger') || bar.querySelector('button');
    if (main) main.focus();
  });
}

export function chooseDialog(options) {
  const next = queue.then(() => showChoice(options));
  queue = next.catch(() => undefined);
  return next;
}

// Yes/no question; resolves true only for the confirming answer.
export function confirmDialog(message, { title, confirmText = '确定', cancelText = '取消', danger = false, detail } = {}) {
  return chooseDialog({
    title,
    message,
    detail,
    cancelValue: false,
    choices: [
      { value: false, label: cancelText, kind: 'secondary' },
      { value: true, label: confirmText, kind: danger ? 'danger' : 'primary' },
    ],
  }).then((v) => v === true);
}
