// Start-up, and the wiring of the markup to the page's operations.
import { onEvent, settle } from './bridge.js';
import {
  addSubtitleRow, closeFindBar, deleteSubRow, findNextSub, openFindBar, replaceAllSub, saveSubtitle, saveSubtitleAs,
  selectSubEditFile, reloadSubEditFile, syncSubToVideo, undoSubSync,
} from './editor.js';
import { confirmDialog, dialogOpen } from './dialog.js';
import { $, fieldText } from './dom.js';
import { confirmDiscardEdits, setEditorDirty } from './editstate.js';
import { appendLog, clearLog } from './feedback.js';
import { activeTab, installTabKeys, openURL, restoreTheme, switchTab, toggleTheme } from './frame.js';
import { clearHistory, renderHistory, storeHistoryRecord } from './history.js';
import {
  applyPreset, batchRunning, detectEncoderAvailability, extractSubs, installDragHandlers, onBatchHistory,
  onBatchEnded, onBatchProgress, onBatchStarted, onFolderDropped, onFormatChange, onModeChange, onProgress, onSyncChange, pairLogText, restoreDirs,
  restoreSourceAction, saveSourceAction, schedulePreview, selectInput, selectOutput, startProcess, stopProcess,
  toggleAdvanced,
} from './mux.js';
import { installSettingsWatch, restoreSettings } from './settings.js';
import { installUploads } from './upload.js';
import {
  analyzeSync, batchConvertSubs, checkFFmpegEnv, checkSubFonts, checkSubQuality, convertSub, extractAudio,
  generateThumbs, saveMeta, saveSynced, selectSyncSubFile, selectSyncVideo, selectBatchSubDir, selectFontCheckFile,
  selectFontCheckVideo, selectInfoDir, selectMetaFile, selectQualitySubFile, selectScreenshotFile, selectShiftFile,
  selectSubFile, selectThumbFile, selectTrimFile, selectToolsEncoding, shiftSub, showVideoInfo, showYearHint,
  takeScreenshot, trimVideo,
} from './tools.js';

// Elements name the page operation they call in data-action (and data-change).
const PAGE_OPERATIONS = {
  switchTab, toggleTheme, openURL,
  selectInput, selectOutput, applyPreset, onModeChange, onFormatChange, onSyncChange, toggleAdvanced,
  startProcess, stopProcess, extractSubs, clearLog,
  selectInfoDir, showVideoInfo, selectSubFile, convertSub, selectBatchSubDir, batchConvertSubs,
  selectQualitySubFile, checkSubQuality, selectFontCheckFile, selectFontCheckVideo, checkSubFonts, selectTrimFile, trimVideo, selectThumbFile, generateThumbs,
  selectShiftFile, shiftSub, extractAudio, selectScreenshotFile, takeScreenshot, selectMetaFile,
  saveMeta, checkFFmpegEnv, saveSourceAction, selectToolsEncoding, selectSyncVideo, selectSyncSubFile, analyzeSync,
  saveSynced, syncSubToVideo, undoSubSync,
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
    appendLog(rec.time, rec.level, pairLogText(rec.msg, rec.pair));
  });
  onEvent('progress', (p) => onProgress(p));
  onEvent('batchProgress', (p) => onBatchProgress(p));
  onEvent('history', (p) => {
    onBatchHistory(p);
    storeHistoryRecord(p);
    renderHistory();
  });
  onEvent('folder-dropped', (path) => settle(onFolderDropped(path)));
  // Only the server announces batches: one started elsewhere shows here too.
  onEvent('batchStarted', (info) => onBatchStarted(info));
  onEvent('batchEnded', (p) => onBatchEnded(p));
}

// Keys that act where the user is: Ctrl+S saves in the editor, Esc closes its find
// bar; Enter or Space works a focusable non-button control such as the footer link.
function installKeys() {
  document.addEventListener('keydown', (ev) => {
    if (dialogOpen()) return;
    if (activeTab() === 'subtitle') {
      if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && ev.key.toLowerCase() === 's') {
        ev.preventDefault();
        if (!$('subSaveBtn').disabled) settle(saveSubtitle());
        return;
      }
      if (ev.key === 'Escape' && !$('subFindBar').classList.contains('hidden')) {
        ev.preventDefault();
        closeFindBar();
        return;
      }
    }
    if ((ev.key === 'Enter' || ev.key === ' ') && ev.target.matches && ev.target.matches('a[data-action], [role="link"][data-action]')) {
      ev.preventDefault();
      dispatch(ev.target);
    }
  });
  // Typing into the editor's rows is a change to keep; a corrected time loses its mark.
  $('subTableBody').addEventListener('input', (ev) => {
    setEditorDirty(true);
    if (ev.target.classList.contains('time-bad')) {
      ev.target.classList.remove('time-bad');
      ev.target.removeAttribute('aria-invalid');
    }
  });
}

// Asked by the window before it closes: true when nothing would be lost or the user
// agrees to lose it.
async function beforeClose() {
  if (batchRunning()) {
    const ok = await confirmDialog('正在处理文件，关闭窗口将中断当前任务，未完成的文件保持原样。', {
      title: '确认关闭', confirmText: '仍然关闭', cancelText: '继续处理', danger: true,
    });
    if (!ok) return false;
  }
  return confirmDiscardEdits('关闭窗口');
}

function startup() {
  installMarkupHandlers();
  restoreTheme();
  restoreDirs();
  restoreSourceAction();
  restoreSettings();
  showYearHint();
  renderHistory();
  settle(detectEncoderAvailability());
  subscribe();
  // Where the host takes uploads, dropped files go to it; else the window handles drops.
  if (!installUploads((folder) => { if (folder === fieldText('inputDir')) schedulePreview(); })) installDragHandlers();
  installTabKeys();
  installKeys();
  installSettingsWatch(() => schedulePreview());
  onModeChange();
  schedulePreview();
  // The desktop window asks this before it closes.
  window.__corvaneBeforeClose = beforeClose;
  // The page tests wait for this before they drive the page.
  window.__corvaneTest = Object.freeze({ ready: true });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startup);
else startup();
