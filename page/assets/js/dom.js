// Small helpers over the page's elements, form fields and stored values.

export const $ = (id) => document.getElementById(id);

// Everything that comes from a file, a path, storage or the backend goes through
// here and then into textContent/value, so it is never parsed as markup.
export function escapeText(value) {
  if (value === null || value === undefined) return '';
  return String(value);
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = escapeText(text);
  return node;
}

export function show(node, visible) {
  node.classList.toggle('hidden', !visible);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

export function clockText() {
  const d = new Date();
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
}

export function radioValue(name) {
  const checked = document.querySelector('input[name="' + name + '"]:checked');
  return checked ? checked.value : '';
}

export function setRadio(name, value) {
  const input = document.querySelector('input[name="' + name + '"][value="' + value + '"]');
  if (input) input.checked = true;
}

export function fieldText(id) {
  return $(id).value.trim();
}

export function asList(value) {
  return Array.isArray(value) ? value : [];
}

export function readStoredJSON(key) {
  const raw = localStorage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch (e) {
    return undefined;
  }
}

export function numberOr(value, fallback) {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : fallback;
}

export function integerOr(value, fallback) {
  const n = parseInt(value, 10);
  return Number.isFinite(n) ? n : fallback;
}

// The text of a failed call's error, whatever the host rejected with.
export function failureText(err) {
  if (err && typeof err === 'object' && 'message' in err) return escapeText(err.message);
  return escapeText(err);
}
