// Start-up, and the wiring of the markup to the page's operations.
import { onEvent, settle } from './bridge.js';
import {
  addSubtitleRow, closeFindBar, deleteSubRow, findNextSub, openFindBar, replaceAllSub, saveSubtitle, saveSubtitleAs,
  selectSubEditFile, reloadSubEditFile,
} from './editor.js';
import { appendLog, clearLog } from './feedback.js';
import { openURL, restoreTheme, switchTab, toggleTheme } from './frame.js';
import { clearHistory, renderHistory, storeHistoryRecord } from './history.js';
import {
  applyPreset, detectEncoderAvailability, extractSubs, installDragHandlers, onFolderDropped, onFormatChange,
  onModeChange, restoreDirs, restoreSourceAction, saveSourceAction, selectInput, selectOutput, setProgress, startProcess, stopProcess, toggleAdvanced,
} from './mux.js';
import {
  batchConvertSubs, checkFFmpegEnv, checkSubQuality, convertSub, extractAudio, generateThumbs, saveMeta,
  selectBatchSubDir, selectInfoDir, selectMetaFile, selectQualitySubFile, selectScreenshotFile, selectShiftFile,
  selectSubFile, selectThumbFile, selectTrimFile, selectToolsEncoding, shiftSub, showVideoInfo, showYearHint,
  takeScreenshot, trimVideo,
} from './tools.js';

// Elements name the page operation they call in data-action (and data-change).
const PAGE_OPERATIONS = {
  switchTab, toggleTheme, openURL,
  selectInput, selectOutput, applyPreset, onModeChange, onFormatChange, toggleAdvanced,
  startProcess, stopProcess, extractSubs, clearLog,
  selectInfoDir, showVideoInfo, selectSubFile, convertSub, selectBatchSubDir, batchConvertSubs,
  selectQualitySubFile, checkSubQuality, selectTrimFile, trimVideo, selectThumbFile, generateThumbs,
  selectShiftFile, shiftSub, extractAudio, selectScreenshotFile, takeScreenshot, selectMetaFile,
  saveMeta, checkFFmpegEnv, saveSourceAction, selectToolsEncoding,
  selectSubEditFile, reloadSubEditFile, saveSubtitle, saveSubtitleAs, deleteSubRow, addSubtitleRow,
  openFindBar, closeFindBar, findNextSub, replaceAllSub,
  clearHistory,
};

function dispatch(node) {
  const op = PAGE_OPERATIONS[node.dataset.action];
  if (!op) return;
  if (node.dataset.action === 'deleteSubRow') settle(op(node));
  else if ('arg' in node.dataset) settle(op(node.dataset.arg));
  else settle(op());
}

function installMarkupHandlers() {
  document.addEventListener('click', (ev) => {
    const node = ev.target.closest('[data-action]');
    if (!node || (node.disabled === true)) return;
    dispatch(node);
  });
  document.addEventListener('change', (ev) => {
    const name = ev.target.dataset && ev.target.dataset.change;
    if (name && PAGE_OPERATIONS[name]) settle(PAGE_OPERATIONS[name]());
  });
}

function subscribe() {
  onEvent('log', (p) => {
    const rec = p || {};
    appendLog(rec.time, rec.level, rec.msg);
  });
  onEvent('progress', (p) => {
    const rec = p || {};
    setProgress(rec.pct, rec.elapsed);
  });
  onEvent('history', (p) => {
    storeHistoryRecord(p);
    renderHistory();
  });
  onEvent('folder-dropped', (path) => settle(onFolderDropped(path)));
}

function startup() {
  installMarkupHandlers();
  restoreTheme();
  restoreDirs();
  restoreSourceAction();
  showYearHint();
  renderHistory();
  settle(detectEncoderAvailability());
  subscribe();
  installDragHandlers();
  onModeChange();
  // The page tests wait for this before they drive the page; it is all the page
  // puts on window.
  window.__corvaneTest = Object.freeze({ ready: true });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startup);
else startup();
