// The mux tab: folders, presets, the batch options, start/stop and progress.
import { DetectEncoders, ExtractSubtitles, ProcessFiles, ScanDirectory, SelectDirectory, StopProcess } from './bridge.js';
import {
  $, asList, clockText, el, escapeText, failureText, fieldText, integerOr, numberOr, radioValue, readStoredJSON,
  setRadio, show,
} from './dom.js';
import { appendLog, showToast } from './feedback.js';

// What the backend said about the encoders at start; the "fast" preset picks from it.
let encoderMap = {};

const SOURCE_ACTION_KEY = 'corvane-source-action';
const SOURCE_ACTIONS = ['trash', 'delete', 'keep'];

// What happens to a pair's sources after success is the user's standing choice.
export function restoreSourceAction() {
  const stored = localStorage.getItem(SOURCE_ACTION_KEY);
  $('sourceAction').value = SOURCE_ACTIONS.includes(stored) ? stored : 'trash';
}

export function saveSourceAction() {
  localStorage.setItem(SOURCE_ACTION_KEY, $('sourceAction').value);
}

function saveDirs() {
  const dirs = { inputDir: $('inputDir').value, outputDir: $('outputDir').value };
  localStorage.setItem('corvane-dirs', JSON.stringify(dirs));
}

export function selectInput() {
  return SelectDirectory('选择输入目录').then((dir) => {
    if (!dir) return;
    $('inputDir').value = escapeText(dir);
    saveDirs();
    return scanAudioTracks(dir);
  });
}

export function selectOutput() {
  return SelectDirectory('选择输出目录').then((dir) => {
    if (!dir) return;
    $('outputDir').value = escapeText(dir);
    saveDirs();
  });
}

function trackLabel(track) {
  const parts = [track.codec, track.language, track.title]
    .map(escapeText)
    .filter((s) => s !== '');
  return parts.length ? parts.join(' · ') : '轨道 ' + escapeText(track.index);
}

function scanAudioTracks(dir) {
  return ScanDirectory(dir).then((result) => {
    if (!result) return;
    const list = $('audioTrack');
    list.replaceChildren();
    const all = el('option', '', '全部保留');
    all.value = '-1';
    list.appendChild(all);
    for (const track of asList(result.audioTracks)) {
      if (!track) continue;
      const opt = el('option', '', '轨 ' + escapeText(track.index) + ': ' + trackLabel(track));
      opt.value = escapeText(track.index);
      list.appendChild(opt);
    }
    list.selectedIndex = 0;
  });
}

function markUnavailable(select, value) {
  const opt = select.querySelector('option[value="' + value + '"]');
  if (!opt || opt.disabled) return;
  opt.disabled = true;
  opt.textContent = opt.textContent + '  (不可用)';
}

export function detectEncoderAvailability() {
  return DetectEncoders().then((map) => {
    if (!map || typeof map !== 'object') return;
    encoderMap = map;
    const has = (...names) => names.some((n) => map[n] === true);
    const enc = $('encoderSelect');
    if (!has('h264_nvenc', 'hevc_nvenc')) markUnavailable(enc, 'nvenc');
    if (!has('h264_amf', 'hevc_amf')) markUnavailable(enc, 'amf');
    if (!has('h264_qsv', 'hevc_qsv')) markUnavailable(enc, 'qsv');
    if (!has('libx265', 'hevc_nvenc', 'hevc_amf', 'hevc_qsv')) markUnavailable($('codecSelect'), 'h265');
  });
}

function bestEncoder() {
  if (encoderMap.h264_nvenc === true) return 'nvenc';
  if (encoderMap.h264_amf === true) return 'amf';
  if (encoderMap.h264_qsv === true) return 'qsv';
  return 'cpu';
}

export function onModeChange() {
  const hard = radioValue('mode') === 'hard';
  show($('hardsubOptions'), hard);
  show($('softOptions'), !hard);
  show($('offsetRow'), !hard);
  show($('advTenBitRow'), hard);
  show($('advHDRRow'), hard);
  onFormatChange();
}

export function onFormatChange() {
  show($('embedFontsRow'), radioValue('format') === 'mkv' && radioValue('mode') === 'soft');
}

export function toggleAdvanced() {
  const panel = $('advPanel');
  const open = panel.classList.contains('hidden');
  show(panel, open);
  $('advHeader').classList.toggle('open', open);
}

function setPresetControls(mode, format, codec, encoder, crf, speed, scale) {
  setRadio('mode', mode);
  onModeChange();
  setRadio('format', format);
  onFormatChange();
  if (codec !== undefined) $('codecSelect').value = codec;
  if (encoder !== undefined) $('encoderSelect').value = encoder;
  if (crf !== undefined) $('crfSelect').value = crf;
  if (speed !== undefined) $('presetSelect').value = speed;
  if (scale !== undefined) $('scaleSelect').value = scale;
}

export function applyPreset(name) {
  document.querySelectorAll('.preset-btn').forEach((btn) => {
    btn.classList.toggle('active', btn.dataset.preset === name);
  });
  let summary = '已应用方案';
  if (name === 'soft') {
    setPresetControls('soft', 'mkv');
    summary = '软封推荐（MKV，零质量损失）';
  } else if (name === '4k') {
    setPresetControls('hard', 'mp4', 'h265', 'cpu', '18', 'slow', '0');
    summary = '4K 高质量（H.265 · CRF 18 · slow）';
  } else if (name === '1080p') {
    setPresetControls('hard', 'mp4', 'h265', 'cpu', '22', 'medium', '1080');
    summary = '1080p 标准（H.265 · CRF 22 · medium · 缩放 1080p）';
  } else if (name === 'fast') {
    const best = bestEncoder();
    setPresetControls('hard', 'mp4', 'h264', best, '22', 'fast', '1080');
    summary = '快速出片（H.264 · ' + best.toUpperCase() + ' · CRF 22 · fast · 1080p）';
  }
  showToast(summary, 'ok');
}

function buildOptions() {
  const options = {
    inputDir: fieldText('inputDir'),
    outputDir: fieldText('outputDir'),
    hardsub: radioValue('mode') === 'hard',
    format: radioValue('format'),
    encoder: $('encoderSelect').value,
    codec: $('codecSelect').value,
    crf: integerOr($('crfSelect').value, 18),
    preset: $('presetSelect').value,
    scaleHeight: integerOr($('scaleSelect').value, 0),
    keepOriginalSubs: $('keepOriginalSubs').checked,
    embedFonts: $('chkEmbedFonts').checked,
    normalizeAudio: $('chkNormalize').checked,
    subtitleOffset: numberOr($('subtitleOffset').value, 0),
    audioTrackIndex: integerOr($('audioTrack').value, -1),
    audioDelay: integerOr($('audioDelay').value, 0),
    tenBit: $('chkTenBit').checked,
    hdrPassthrough: $('chkHDR').checked,
    audioBitrate: $('audioBitrate').value,
    multiSub: $('chkMultiSub').checked,
    extraArgs: fieldText('extraArgs'),
    filenameTmpl: fieldText('filenameTmpl'),
    notify: $('chkNotify').checked,
    autoOpenOutput: $('chkOpenOutput').checked,
    sourceAction: $('sourceAction').value,
  };
  // Sent only when chosen: left out, each subtitle's encoding is detected.
  const enc = $('subtitleEncoding').value;
  if (enc) options.subtitleEncoding = enc;
  return options;
}

function foldersOrWarn() {
  const input = fieldText('inputDir');
  if (!input) {
    appendLog(clockText(), 'warn', '请先选择输入目录');
    return null;
  }
  const output = fieldText('outputDir');
  if (!output) {
    appendLog(clockText(), 'warn', '请先选择输出目录');
    return null;
  }
  return { input, output };
}

export async function startProcess() {
  if (!foldersOrWarn()) return;
  const opts = buildOptions();
  setRunning(true);
  try {
    const ok = await ProcessFiles(opts);
    if (!ok) setProgress(0, 0);
  } catch (err) {
    // The call leaves this failure to us (see bridge.js), in the batch log's own words.
    appendLog(clockText(), 'error', '调用失败: ' + failureText(err));
    setProgress(0, 0);
  }
  setRunning(false);
}

function setRunning(running) {
  const start = $('startBtn');
  start.disabled = running;
  start.textContent = running ? '处理中...' : '开始处理';
  show($('stopBtn'), running);
  if (running) setProgress(1, 0);
}

export function stopProcess() {
  appendLog(clockText(), 'warn', '正在停止...');
  return StopProcess();
}

export function extractSubs() {
  const dirs = foldersOrWarn();
  if (!dirs) return;
  return ExtractSubtitles(dirs.input, dirs.output);
}

function formatRemaining(s) {
  if (s < 60) return s + ' 秒';
  const m = Math.floor(s / 60);
  const t = s % 60;
  return t === 0 ? m + ' 分钟' : m + ' 分 ' + t + ' 秒';
}

export function setProgress(pct, elapsed) {
  const p = Number(pct) || 0;
  const e = Number(elapsed) || 0;
  if (p <= 0) {
    show($('progressWrap'), false);
    $('progressBar').style.width = '0%';
    $('progressPct').textContent = '0%';
    $('progressRemaining').textContent = '';
    return;
  }
  show($('progressWrap'), true);
  $('progressBar').style.width = p + '%';
  $('progressPct').textContent = p + '%';
  if (p < 100 && e > 0) {
    const r = Math.max(0, Math.round((e / p) * (100 - p)));
    $('progressRemaining').textContent = '剩余约 ' + formatRemaining(r);
  } else {
    $('progressRemaining').textContent = '';
  }
}

export function onFolderDropped(path) {
  const dir = escapeText(path);
  if (!dir) return;
  $('inputDir').value = dir;
  saveDirs();
  appendLog(clockText(), 'info', '已设置输入目录: ' + dir);
  return scanAudioTracks(dir);
}

export function installDragHandlers() {
  const zone = $('dropZone');
  document.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    zone.classList.add('drag-over');
  });
  document.addEventListener('dragleave', (ev) => {
    if (!ev.relatedTarget) zone.classList.remove('drag-over');
  });
  document.addEventListener('drop', (ev) => {
    ev.preventDefault();
    zone.classList.remove('drag-over');
  });
}

export function restoreDirs() {
  const dirs = readStoredJSON('corvane-dirs');
  if (!dirs || typeof dirs !== 'object' || Array.isArray(dirs)) return;
  if (typeof dirs.inputDir === 'string' && dirs.inputDir !== '') $('inputDir').value = dirs.inputDir;
  if (typeof dirs.outputDir === 'string' && dirs.outputDir !== '') $('outputDir').value = dirs.outputDir;
}
