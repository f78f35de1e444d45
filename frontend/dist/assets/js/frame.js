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
  });
  TABS.forEach((t) => show($('tab-' + t), false));
  show($('tab-' + name), true);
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
