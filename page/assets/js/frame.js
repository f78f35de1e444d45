// The frame around the tabs: tab switching, theme and the footer link.
import { openExternal } from './bridge.js';
import { $, show } from './dom.js';

const MAKER_URL = 'https://halvora.example';
const TABS = ['mux', 'tools', 'subtitle', 'history'];

export function switchTab(name) {
  const pos = TABS.indexOf(name);
  if (pos < 0) return;
  document.querySelectorAll('.tab-nav .tab-btn').forEach((btn, i) => {
    btn.classList.toggle('active', i === pos);
    btn.setAttribute('aria-selected', String(i === pos));
    btn.tabIndex = i === pos ? 0 : -1;
  });
  TABS.forEach((t) => show($('tab-' + t), false));
  show($('tab-' + name), true);
}

export function activeTab() {
  return TABS.find((t) => !$('tab-' + t).classList.contains('hidden')) || TABS[0];
}

// Arrow keys move along the tab bar (wrapping), Home and End to its ends; the tab
// that takes the focus is shown at once.
export function installTabKeys() {
  const nav = document.querySelector('.tab-nav');
  nav.addEventListener('keydown', (ev) => {
    const btn = ev.target.closest('.tab-btn');
    if (!btn) return;
    const pos = TABS.indexOf(btn.dataset.arg);
    let next = -1;
    if (ev.key === 'ArrowRight') next = (pos + 1) % TABS.length;
    else if (ev.key === 'ArrowLeft') next = (pos + TABS.length - 1) % TABS.length;
    else if (ev.key === 'Home') next = 0;
    else if (ev.key === 'End') next = TABS.length - 1;
    if (next < 0) return;
    ev.preventDefault();
    switchTab(TABS[next]);
    $('tabBtn-' + TABS[next]).focus();
  });
}

function themeGlyph(theme) {
  return theme === 'dark' ? '\u{1F319}' : '\u2600';
}

function applyTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
  $('themeToggle').textContent = themeGlyph(theme);
}

export function toggleTheme() {
  const current = document.documentElement.getAttribute('data-theme') || '';
  const next = current === 'dark' ? '' : 'dark';
  applyTheme(next);
  localStorage.setItem('corvane-theme', next);
}

export function restoreTheme() {
  applyTheme(localStorage.getItem('corvane-theme') || '');
}

export function openURL() {
  openExternal(MAKER_URL);
}
