// The mux tab's options and the tools tab's last choices, kept across restarts in
// local storage like the folders. Each stored value is checked against its control;
// one that does not fit leaves that control at its default.
import { $, readStoredJSON } from './dom.js';

const MUX_KEY = 'corvane-options';
const TOOLS_KEY = 'corvane-tools';

// [kind, id or radio group name]. The audio track belongs to a scanned folder and
// the source action has its own key, so neither is here.
const MUX_CONTROLS = [
  ['radio', 'mode'], ['radio', 'format'], ['number', 'subtitleOffset'], ['number', 'audioDelay'],
  ['text', 'filenameTmpl'], ['check', 'keepOriginalSubs'], ['check', 'chkMultiSub'],
  ['select', 'codecSelect'], ['select', 'encoderSelect'], ['select', 'crfSelect'], ['select', 'presetSelect'],
  ['select', 'jobsSelect'],
  ['select', 'scaleSelect'], ['check', 'chkTenBit'], ['check', 'chkHDR'], ['select', 'audioBitrate'],
  ['text', 'extraArgs'], ['check', 'chkNotify'], ['check', 'chkOpenOutput'], ['check', 'chkNormalize'],
  ['check', 'chkEmbedFonts'], ['select', 'fontMode'], ['select', 'subtitleEncoding'], ['radio', 'subtitleSync'],
];

const TOOLS_CONTROLS = [
  ['text', 'infoInputDir'], ['text', 'subConvertFile'], ['text', 'batchSubDir'], ['radio', 'batchSubFmt'],
  ['text', 'qualitySubFile'], ['text', 'trimFile'], ['text', 'trimStart'], ['text', 'trimEnd'], ['radio', 'trimMode'],
  ['text', 'thumbFile'], ['radio', 'thumbGrid'], ['text', 'shiftSubFile'], ['number', 'shiftOffset'],
  ['radio', 'audioFmt'], ['text', 'screenshotFile'], ['text', 'screenshotTime'], ['text', 'metaFile'],
  ['select', 'toolsEncoding'], ['text', 'fontCheckFile'], ['text', 'fontCheckVideo'], ['text', 'syncVideoFile'],
  ['text', 'syncSubFile'],
];

const MAX_TEXT = 4096;

function radioInputs(name) {
  return Array.from(document.querySelectorAll('input[type="radio"][name="' + name + '"]'));
}

function readControl(kind, key) {
  if (kind === 'radio') {
    const on = radioInputs(key).find((r) => r.checked);
    return on ? on.value : '';
  }
  const node = $(key);
  return kind === 'check' ? node.checked : node.value;
}

// Puts `value` into the control when it fits it; answers whether it did.
function writeControl(kind, key, value) {
  if (kind === 'radio') {
    const input = radioInputs(key).find((r) => r.value === value);
    if (!input) return false;
    input.checked = true;
    return true;
  }
  const node = $(key);
  if (!node) return false;
  if (kind === 'check') {
    if (typeof value !== 'boolean') return false;
    node.checked = value;
    return true;
  }
  if (typeof value !== 'string' || value.length > MAX_TEXT) return false;
  if (kind === 'select') {
    const opt = Array.from(node.options).find((o) => o.value === value);
    if (!opt || opt.disabled) return false;
    node.value = value;
    return true;
  }
  if (kind === 'number') {
    if (value.trim() === '' || !Number.isFinite(Number(value))) return false;
    node.value = value;
    return true;
  }
  if (/[\r\n]/.test(value)) return false;
  node.value = value;
  return true;
}

function store(key, controls) {
  const out = {};
  for (const [kind, id] of controls) out[id] = readControl(kind, id);
  localStorage.setItem(key, JSON.stringify(out));
}

function restore(key, controls) {
  const saved = readStoredJSON(key);
  if (!saved || typeof saved !== 'object' || Array.isArray(saved)) return;
  for (const [kind, id] of controls) {
    if (Object.prototype.hasOwnProperty.call(saved, id)) writeControl(kind, id, saved[id]);
  }
}

export const saveMuxSettings = () => store(MUX_KEY, MUX_CONTROLS);
export const saveToolSettings = () => store(TOOLS_KEY, TOOLS_CONTROLS);

export function restoreSettings() {
  restore(MUX_KEY, MUX_CONTROLS);
  restore(TOOLS_KEY, TOOLS_CONTROLS);
}

// Every edit by hand is stored at once; code that sets controls itself (presets,
// file pickers) calls the save functions.
export function installSettingsWatch(onMuxChange) {
  const watch = (tab, save, after) => {
    const handler = (ev) => {
      if (!ev.target || !ev.target.matches('input, select, textarea')) return;
      save();
      if (after) after(ev);
    };
    $(tab).addEventListener('change', handler);
    $(tab).addEventListener('input', handler);
  };
  watch('tab-mux', saveMuxSettings, onMuxChange);
  watch('tab-tools', saveToolSettings);
}
