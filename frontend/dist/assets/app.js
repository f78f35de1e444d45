'use strict';

// ---------------------------------------------------------------------------
// Bridge: one thin wrapper per backend operation; the host provides window.corvane.
// ---------------------------------------------------------------------------
const bridge = window.corvane;

const ProcessFiles = (opts) => bridge.call('ProcessFiles', opts);
const StopProcess = () => bridge.call('StopProcess');
const ExtractSubtitles = (inputDir, outputDir) => bridge.call('ExtractSubtitles', inputDir, outputDir);
const ScanDirectory = (dir) => bridge.call('ScanDirectory', dir);
const SelectDirectory = (title) => bridge.call('SelectDirectory', title);
const DetectEncoders = () => bridge.call('DetectEncoders');
const GetFFmpegInfo = () => bridge.call('GetFFmpegInfo');
const SelectFile = (title) => bridge.call('SelectFile', title);
const SelectVideoFile = (title) => bridge.call('SelectVideoFile', title);
const SelectSubtitleFile = (title) => bridge.call('SelectSubtitleFile', title);
const SelectSaveFile = (title, name) => bridge.call('SelectSaveFile', title, name);
const ConvertSubtitle = (path, outDir) => bridge.call('ConvertSubtitle', path, outDir);
const BatchConvertSubtitles = (dir, fmt) => bridge.call('BatchConvertSubtitles', dir, fmt);
const CheckSubtitleQuality = (path) => bridge.call('CheckSubtitleQuality', path);
const ReadSubtitlePreview = (path) => bridge.call('ReadSubtitlePreview', path);
const ShiftSubtitleFile = (path, outDir, offset) => bridge.call('ShiftSubtitleFile', path, outDir, offset);
const ExtractAudio = (inputDir, outDir, fmt) => bridge.call('ExtractAudio', inputDir, outDir, fmt);
const TakeScreenshot = (path, outDir, time) => bridge.call('TakeScreenshot', path, outDir, time);
const EditMetadata = (path, outDir, title, year, comment) =>
  bridge.call('EditMetadata', path, outDir, title, year, comment);
const TrimVideo = (path, outDir, start, end, copy) => bridge.call('TrimVideo', path, outDir, start, end, copy);
const GenerateThumbnailGrid = (path, outDir, cols, rows) =>
  bridge.call('GenerateThumbnailGrid', path, outDir, cols, rows);
const LoadSubtitle = (path) => bridge.call('LoadSubtitle', path);
const SaveSubtitle = (source, target, entries) => bridge.call('SaveSubtitle', source, target, entries);

const MAKER_URL = 'https://halvora.example';
const TABS = ['mux', 'tools', 'subtitle', 'history'];
const HISTORY_KEY = 'corvane-history';
const HISTORY_MAX = 100;

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------
const $ = (id) => document.getElementById(id);

// Everything that comes from a file, a path, storage or the backend goes through
// here and then into textContent/value, so it is never parsed as markup.
function escapeText(value) {
  if (value === null || value === undefined) return '';
  return String(value);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = escapeText(text);
  return node;
}

function show(node, visible) {
  node.classList.toggle('hidden', !visible);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function clockText() {
  const d = new Date();
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
}

function radioValue(name) {
  const checked = document.querySelector('input[name="' + name + '"]:checked');
  return checked ? checked.value : '';
}

function setRadio(name, value) {
  const input = document.querySelector('input[name="' + name + '"][value="' + value + '"]');
  if (input) input.checked = true;
}

function fieldText(id) {
  return $(id).value.trim();
}

function asList(value) {
  return Array.isArray(value) ? value : [];
}

function readStoredJSON(key) {
  const raw = localStorage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch (e) {
    return undefined;
  }
}

// ---------------------------------------------------------------------------
// Frame: tabs, theme, toast, footer link
// ---------------------------------------------------------------------------
function switchTab(name) {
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

function toggleTheme() {
  const current = document.documentElement.getAttribute('data-theme') || '';
  const next = current === 'dark' ? '' : 'dark';
  applyTheme(next);
  localStorage.setItem('corvane-theme', next);
}

let toastTimer = null;

function showToast(text, kind) {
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

function openURL() {
  bridge.openURL(MAKER_URL);
}

// ---------------------------------------------------------------------------
// Mux tab
// ---------------------------------------------------------------------------
let encoderMap = {};

function appendLog(time, level, msg) {
  const area = $('logArea');
  const line = el('div', 'log-line');
  line.appendChild(el('span', 'log-time', time));
  const lvl = ['info', 'ok', 'warn', 'error'].includes(level) ? level : 'info';
  line.appendChild(el('span', 'log-msg ' + lvl, msg));
  area.appendChild(line);
  area.scrollTop = area.scrollHeight;
}

function clearLog() {
  const area = $('logArea');
  if (area.children.length === 0) {
    appendLog(clockText(), 'warn', '日志已为空');
  } else {
    area.replaceChildren();
  }
}

function saveDirs() {
  const dirs = { inputDir: $('inputDir').value, outputDir: $('outputDir').value };
  localStorage.setItem('corvane-dirs', JSON.stringify(dirs));
}

function selectInput() {
  SelectDirectory('选择输入目录').then((dir) => {
    if (!dir) return;
    $('inputDir').value = escapeText(dir);
    saveDirs();
    scanAudioTracks(dir);
  }).catch(() => {});
}

function selectOutput() {
  SelectDirectory('选择输出目录').then((dir) => {
    if (!dir) return;
    $('outputDir').value = escapeText(dir);
    saveDirs();
  }).catch(() => {});
}

function trackLabel(track) {
  const parts = [track.codec, track.language, track.title]
    .map(escapeText)
    .filter((s) => s !== '');
  return parts.length ? parts.join(' · ') : '轨道 ' + escapeText(track.index);
}

function scanAudioTracks(dir) {
  ScanDirectory(dir).then((result) => {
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
  }).catch(() => {});
}

function markUnavailable(select, value) {
  const opt = select.querySelector('option[value="' + value + '"]');
  if (!opt || opt.disabled) return;
  opt.disabled = true;
  opt.textContent = opt.textContent + '  (不可用)';
}

function detectEncoderAvailability() {
  DetectEncoders().then((map) => {
    if (!map || typeof map !== 'object') return;
    encoderMap = map;
    const has = (...names) => names.some((n) => map[n] === true);
    const enc = $('encoderSelect');
    if (!has('h264_nvenc', 'hevc_nvenc')) markUnavailable(enc, 'nvenc');
    if (!has('h264_amf', 'hevc_amf')) markUnavailable(enc, 'amf');
    if (!has('h264_qsv', 'hevc_qsv')) markUnavailable(enc, 'qsv');
    if (!has('libx265', 'hevc_nvenc', 'hevc_amf', 'hevc_qsv')) markUnavailable($('codecSelect'), 'h265');
  }).catch(() => {});
}

function bestEncoder() {
  if (encoderMap.h264_nvenc === true) return 'nvenc';
  if (encoderMap.h264_amf === true) return 'amf';
  if (encoderMap.h264_qsv === true) return 'qsv';
  return 'cpu';
}

function onModeChange() {
  const hard = radioValue('mode') === 'hard';
  show($('hardsubOptions'), hard);
  show($('softOptions'), !hard);
  show($('offsetRow'), !hard);
  show($('advTenBitRow'), hard);
  show($('advHDRRow'), hard);
  onFormatChange();
}

function onFormatChange() {
  show($('embedFontsRow'), radioValue('format') === 'mkv' && radioValue('mode') === 'soft');
}

function toggleAdvanced() {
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

function applyPreset(name) {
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

function numberOr(value, fallback) {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : fallback;
}

function integerOr(value, fallback) {
  const n = parseInt(value, 10);
  return Number.isFinite(n) ? n : fallback;
}

function buildOptions() {
  return {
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
  };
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

function failureText(err) {
  if (err && typeof err === 'object' && 'message' in err) return escapeText(err.message);
  return escapeText(err);
}

async function startProcess() {
  if (!foldersOrWarn()) return;
  const opts = buildOptions();
  setRunning(true);
  try {
    const ok = await ProcessFiles(opts);
    if (!ok) setProgress(0, 0);
  } catch (err) {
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

function stopProcess() {
  appendLog(clockText(), 'warn', '正在停止...');
  StopProcess().catch(() => {});
}

function extractSubs() {
  const dirs = foldersOrWarn();
  if (!dirs) return;
  ExtractSubtitles(dirs.input, dirs.output).catch(() => {});
}

function formatRemaining(s) {
  if (s < 60) return s + ' 秒';
  const m = Math.floor(s / 60);
  const t = s % 60;
  return t === 0 ? m + ' 分钟' : m + ' 分 ' + t + ' 秒';
}

function setProgress(pct, elapsed) {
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

function onFolderDropped(path) {
  const dir = escapeText(path);
  if (!dir) return;
  $('inputDir').value = dir;
  saveDirs();
  appendLog(clockText(), 'info', '已设置输入目录: ' + dir);
  scanAudioTracks(dir);
}

function installDragHandlers() {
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

// ---------------------------------------------------------------------------
// Tools tab
// ---------------------------------------------------------------------------
function pickInto(fieldId, dialog, title, then) {
  dialog(title).then((path) => {
    if (!path) return;
    $(fieldId).value = escapeText(path);
    if (then) then(fieldText(fieldId));
  }).catch(() => {});
}

const selectInfoDir = () => pickInto('infoInputDir', SelectDirectory, '选择视频目录');
const selectSubFile = () => pickInto('subConvertFile', SelectFile, '选择字幕文件');
const selectBatchSubDir = () => pickInto('batchSubDir', SelectDirectory, '选择字幕文件所在目录');
const selectQualitySubFile = () => pickInto('qualitySubFile', SelectSubtitleFile, '选择字幕文件');
const selectTrimFile = () => pickInto('trimFile', SelectVideoFile, '选择视频文件');
const selectThumbFile = () => pickInto('thumbFile', SelectVideoFile, '选择视频文件');
const selectScreenshotFile = () => pickInto('screenshotFile', SelectVideoFile, '选择视频文件');
const selectMetaFile = () => pickInto('metaFile', SelectVideoFile, '选择视频文件');
const selectShiftFile = () => pickInto('shiftSubFile', SelectSubtitleFile, '选择字幕文件', loadShiftPreview);

function loadShiftPreview(path) {
  ReadSubtitlePreview(path).then((lines) => {
    const list = asList(lines);
    const box = $('subPreviewLines');
    box.replaceChildren();
    for (const line of list) box.appendChild(el('div', 'sub-preview-line', line));
    show($('subPreviewPanel'), list.length > 0);
  }).catch(() => {});
}

// Runs the checks in order; the first one that fails shows its toast.
function passes(checks) {
  for (const [ok, message] of checks) {
    if (!ok) {
      showToast(message, 'warn');
      return false;
    }
  }
  return true;
}

function trackSummary(track) {
  return [track.codec, track.language, track.title].map(escapeText).filter((s) => s !== '').join(' · ');
}

function showVideoInfo() {
  const dir = fieldText('infoInputDir');
  if (!passes([[dir, '请先选择目录']])) return;
  ScanDirectory(dir).then((info) => {
    if (!info) {
      showToast('未找到视频文件', 'error');
      return;
    }
    const audio = asList(info.audioTracks);
    const subs = asList(info.subTracks);
    const orUnknown = (v) => escapeText(v) || '未知';
    const pairs = [
      ['文件名', info.videoFile],
      ['分辨率', info.width && info.height ? escapeText(info.width) + ' × ' + escapeText(info.height) : '未知'],
      ['视频编码', orUnknown(info.videoCodec)],
      ['时长', orUnknown(info.durationStr)],
      ['文件大小', orUnknown(info.fileSize)],
      ['音轨数', audio.length + ' 条'],
      ['内嵌字幕轨', subs.length + ' 条'],
      ['外挂字幕', escapeText(info.subFile) || '无'],
    ];
    for (const t of audio) if (t) pairs.push(['音轨 ' + escapeText(t.index), trackSummary(t)]);
    for (const t of subs) if (t) pairs.push(['字幕轨 ' + escapeText(t.index), trackSummary(t)]);
    const grid = $('infoGrid');
    grid.replaceChildren();
    for (const [key, value] of pairs) {
      grid.appendChild(el('div', 'info-key', key));
      grid.appendChild(el('div', 'info-val', value));
    }
    show($('videoInfoPanel'), true);
  }).catch(() => {});
}

function convertSub() {
  const file = fieldText('subConvertFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录']])) return;
  ConvertSubtitle(file, out).catch(() => {});
}

function batchConvertSubs() {
  const dir = fieldText('batchSubDir');
  if (!passes([[dir, '请先选择目录']])) return;
  BatchConvertSubtitles(dir, radioValue('batchSubFmt')).catch(() => {});
}

const ISSUE_LABELS = { overlap: '重叠', short: '过短', empty: '空白', long_line: '行过长' };

function checkSubQuality() {
  const file = fieldText('qualitySubFile');
  if (!passes([[file, '请先选择字幕文件']])) return;
  CheckSubtitleQuality(file).then((issues) => {
    const box = $('qualityResults');
    box.replaceChildren();
    const list = asList(issues);
    if (list.length === 0) {
      box.appendChild(el('div', 'quality-line none', '✓ 未发现问题'));
    }
    for (const issue of list) {
      if (!issue) continue;
      const type = escapeText(issue.type);
      const known = Object.prototype.hasOwnProperty.call(ISSUE_LABELS, type);
      const line = el('div', 'quality-line');
      line.appendChild(el('span', known ? 'badge ' + type : 'badge', known ? ISSUE_LABELS[type] : type));
      line.appendChild(document.createTextNode('第 '));
      line.appendChild(el('b', '', issue.index));
      line.appendChild(document.createTextNode(' 条 [' + escapeText(issue.start) + '] ' + escapeText(issue.detail)));
      box.appendChild(line);
    }
    show(box, true);
  }).catch(() => {});
}

function trimVideo() {
  const file = fieldText('trimFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']])) return;
  const start = fieldText('trimStart') || '00:00:00';
  const end = fieldText('trimEnd') || '00:01:00';
  TrimVideo(file, out, start, end, radioValue('trimMode') === 'copy').catch(() => {});
}

function generateThumbs() {
  const file = fieldText('thumbFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']])) return;
  const [cols, rows] = radioValue('thumbGrid').split('x').map((n) => parseInt(n, 10));
  GenerateThumbnailGrid(file, out, cols, rows).catch(() => {});
}

function shiftSub() {
  const file = fieldText('shiftSubFile');
  const out = fieldText('outputDir');
  const offset = numberOr($('shiftOffset').value, 0);
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录'], [offset !== 0, '偏移量不能为 0']])) return;
  ShiftSubtitleFile(file, out, offset).catch(() => {});
}

function extractAudio() {
  const input = fieldText('inputDir');
  const out = fieldText('outputDir');
  if (!passes([[input, '请先在封装标签设置输入目录'], [out, '请先在封装标签设置输出目录']])) return;
  ExtractAudio(input, out, radioValue('audioFmt')).catch(() => {});
}

function takeScreenshot() {
  const file = fieldText('screenshotFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']])) return;
  TakeScreenshot(file, out, fieldText('screenshotTime') || '00:00:30').catch(() => {});
}

function saveMeta() {
  const file = fieldText('metaFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']])) return;
  EditMetadata(file, out, fieldText('metaTitle'), fieldText('metaYear'), fieldText('metaComment')).catch(() => {});
}

const ENCODER_TAGS = [
  ['libx264', 'CPU · H.264'],
  ['libx265', 'CPU · H.265'],
  ['h264_nvenc', 'NVIDIA · H.264'],
  ['hevc_nvenc', 'NVIDIA · H.265'],
  ['h264_amf', 'AMD · H.264'],
  ['hevc_amf', 'AMD · H.265'],
  ['h264_qsv', 'Intel · H.264'],
  ['hevc_qsv', 'Intel · H.265'],
];

function checkFFmpegEnv() {
  $('ffmpegVersion').textContent = '检测中...';
  show($('ffmpegInfoPanel'), true);
  const tags = $('encoderList');
  tags.replaceChildren();
  Promise.all([GetFFmpegInfo(), DetectEncoders()]).then(([info, encoders]) => {
    $('ffmpegVersion').textContent = escapeText(info);
    const map = encoders && typeof encoders === 'object' ? encoders : {};
    tags.replaceChildren();
    for (const [name, label] of ENCODER_TAGS) {
      const tag = el('span', map[name] === true ? 'enc-tag ok' : 'enc-tag', label);
      tag.dataset.encoder = name;
      tags.appendChild(tag);
    }
  }).catch(() => {});
}

// ---------------------------------------------------------------------------
// Subtitle editor tab
// ---------------------------------------------------------------------------
let currentSubFile = '';
let cueMeta = [];
let findCursor = -1;

function subRows() {
  return Array.from($('subTableBody').querySelectorAll('.sub-row'));
}

function fitTextarea(box) {
  box.style.height = 'auto';
  const frame = box.offsetHeight - box.clientHeight;
  box.style.height = box.scrollHeight + frame + 'px';
}

function makeCueRow(position, index, start, end, text) {
  const row = el('div', 'sub-row');
  row.dataset.pos = String(position);
  row.appendChild(el('div', 'sub-idx', index));
  const startField = el('input', 'sub-time sub-start');
  startField.type = 'text';
  startField.placeholder = 'start';
  startField.value = escapeText(start);
  const endField = el('input', 'sub-time sub-end');
  endField.type = 'text';
  endField.placeholder = 'end';
  endField.value = escapeText(end);
  const box = el('textarea', 'sub-text');
  box.rows = 1;
  box.value = escapeText(text);
  box.addEventListener('input', () => fitTextarea(box));
  const del = el('button', 'sub-del', '✕');
  del.type = 'button';
  del.title = '删除';
  del.dataset.action = 'deleteSubRow';
  row.append(startField, endField, box, del);
  return row;
}

function renderCueRows(entries) {
  const body = $('subTableBody');
  body.replaceChildren();
  entries.forEach((entry, k) => {
    const e = entry || {};
    body.appendChild(makeCueRow(k, e.index, e.start, e.end, e.text));
  });
  body.querySelectorAll('.sub-text').forEach(fitTextarea);
}

function setStatsCount(n) {
  const stats = $('subStats');
  stats.textContent = stats.textContent.replace(/^共 \d+ 条字幕/, '共 ' + n + ' 条字幕');
}

function selectSubEditFile() {
  SelectSubtitleFile('选择字幕文件').then((path) => {
    if (!path) return null;
    return LoadSubtitle(path).then((entries) => {
      const list = asList(entries);
      if (list.length === 0) {
        showToast('未能解析字幕文件', 'error');
        return;
      }
      currentSubFile = escapeText(path);
      $('subEditFile').value = currentSubFile;
      cueMeta = list.map((e) => ({
        format: escapeText(e && e.format) || 'srt',
        assParts: asList(e && e.assParts).map(escapeText),
      }));
      renderCueRows(list);
      const fmt = escapeText(list[0] && list[0].format).toUpperCase();
      $('subStats').textContent = '共 ' + list.length + ' 条字幕  ·  格式: ' + fmt;
      show($('subStats'), true);
      $('subSaveBtn').disabled = false;
      $('subSaveAsBtn').disabled = false;
      show($('subFooterBar'), true);
    });
  }).catch(() => {});
}

function collectCues() {
  return subRows().map((row, k) => {
    const meta = cueMeta[k];
    return {
      index: k + 1,
      start: row.querySelector('.sub-start').value.trim(),
      end: row.querySelector('.sub-end').value.trim(),
      text: row.querySelector('.sub-text').value,
      format: meta ? meta.format : 'srt',
      assParts: meta ? meta.assParts : [],
    };
  });
}

function saveSubtitle() {
  if (!currentSubFile) return;
  SaveSubtitle(currentSubFile, currentSubFile, collectCues()).catch(() => {});
}

function lastPathPart(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

function saveSubtitleAs() {
  if (!currentSubFile) return;
  const source = currentSubFile;
  SelectSaveFile('另存为', lastPathPart(source)).then((target) => {
    if (!target) return null;
    return SaveSubtitle(source, target, collectCues());
  }).catch(() => {});
}

function renumberRows() {
  subRows().forEach((row, k) => {
    row.dataset.pos = String(k);
    row.querySelector('.sub-idx').textContent = String(k + 1);
  });
}

function deleteSubRow(button) {
  const row = button && button.closest('.sub-row');
  if (!row) return;
  const pos = subRows().indexOf(row);
  if (pos < 0) return;
  row.remove();
  cueMeta.splice(pos, 1);
  renumberRows();
  setStatsCount(subRows().length);
}

function addSubtitleRow() {
  const rows = subRows();
  const n = rows.length;
  const time = n > 0 ? rows[n - 1].querySelector('.sub-end').value : '00:00:00,000';
  const body = $('subTableBody');
  if (n === 0) body.querySelectorAll('.sub-empty').forEach((node) => node.remove());
  const row = makeCueRow(n, n + 1, time, time, '');
  body.appendChild(row);
  cueMeta.push({ format: cueMeta.length > 0 ? cueMeta[0].format : 'srt', assParts: [] });
  setStatsCount(n + 1);
  const box = row.querySelector('.sub-text');
  fitTextarea(box);
  box.focus();
  body.scrollTop = body.scrollHeight;
}

function clearFindHighlights() {
  $('subTableBody').querySelectorAll('.sub-text.find-hit').forEach((box) => box.classList.remove('find-hit'));
}

function findNextSub() {
  const query = $('subFindInput').value;
  if (query === '') return;
  const rows = subRows();
  const n = rows.length;
  if (n === 0) return;
  clearFindHighlights();
  const caseSensitive = $('subFindCase').checked;
  const needle = caseSensitive ? query : query.toLowerCase();
  findCursor = (findCursor + 1) % n;
  for (let k = 0; k < n; k++) {
    const pos = (findCursor + k) % n;
    const box = rows[pos].querySelector('.sub-text');
    const hay = caseSensitive ? box.value : box.value.toLowerCase();
    if (hay.includes(needle)) {
      findCursor = pos;
      box.classList.add('find-hit');
      rows[pos].scrollIntoView({ block: 'nearest' });
      box.focus({ preventScroll: true });
      return;
    }
  }
  showToast('未找到匹配内容', 'warn');
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function replaceAllSub() {
  const query = $('subFindInput').value;
  if (query === '') {
    showToast('请输入搜索文本', 'warn');
    return;
  }
  const replacement = $('subReplaceInput').value;
  const caseSensitive = $('subFindCase').checked;
  const probe = new RegExp(escapeRegExp(query), 'i');
  const every = new RegExp(escapeRegExp(query), 'gi');
  let count = 0;
  for (const row of subRows()) {
    const box = row.querySelector('.sub-text');
    const text = box.value;
    if (caseSensitive) {
      if (!text.includes(query)) continue;
      box.value = text.split(query).join(replacement);
    } else {
      if (!probe.test(text)) continue;
      // A function keeps "$" sequences in the replacement literal.
      box.value = text.replace(every, () => replacement);
    }
    fitTextarea(box);
    count++;
  }
  if (count > 0) showToast('已替换 ' + count + ' 处', 'ok');
  else showToast('未找到匹配内容', 'warn');
}

function openFindBar() {
  show($('subFindBar'), true);
  $('subFindInput').focus();
}

function closeFindBar() {
  show($('subFindBar'), false);
  clearFindHighlights();
}

// ---------------------------------------------------------------------------
// History tab
// ---------------------------------------------------------------------------
function readHistory() {
  const list = readStoredJSON(HISTORY_KEY);
  return Array.isArray(list) ? list : [];
}

function storeHistoryRecord(record) {
  const list = readHistory();
  list.unshift(record);
  if (list.length > HISTORY_MAX) list.pop();
  localStorage.setItem(HISTORY_KEY, JSON.stringify(list));
}

function renderHistory() {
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
    const item = el('div', 'history-item ' + (ok ? 'ok' : 'fail'));
    item.appendChild(el('span', 'history-status', ok ? '✓' : '✗'));
    const file = el('span', 'history-file', r.file);
    file.title = escapeText(r.file);
    item.appendChild(file);
    item.appendChild(el('span', 'history-mode', r.mode));
    item.appendChild(el('span', 'history-elapsed', r.elapsed));
    item.appendChild(el('span', 'history-time', r.time));
    box.appendChild(item);
  }
}

function clearHistory() {
  localStorage.removeItem(HISTORY_KEY);
  renderHistory();
}

// ---------------------------------------------------------------------------
// Markup wiring: elements name the page operation they call in data-action.
// ---------------------------------------------------------------------------
const PAGE_OPERATIONS = {
  switchTab, toggleTheme, openURL,
  selectInput, selectOutput, applyPreset, onModeChange, onFormatChange, toggleAdvanced,
  startProcess, stopProcess, extractSubs, clearLog,
  selectInfoDir, showVideoInfo, selectSubFile, convertSub, selectBatchSubDir, batchConvertSubs,
  selectQualitySubFile, checkSubQuality, selectTrimFile, trimVideo, selectThumbFile, generateThumbs,
  selectShiftFile, shiftSub, extractAudio, selectScreenshotFile, takeScreenshot, selectMetaFile,
  saveMeta, checkFFmpegEnv,
  selectSubEditFile, saveSubtitle, saveSubtitleAs, deleteSubRow, addSubtitleRow,
  openFindBar, closeFindBar, findNextSub, replaceAllSub,
  clearHistory,
};

function dispatch(node) {
  const op = PAGE_OPERATIONS[node.dataset.action];
  if (!op) return;
  if (node.dataset.action === 'deleteSubRow') op(node);
  else if ('arg' in node.dataset) op(node.dataset.arg);
  else op();
}

function installMarkupHandlers() {
  document.addEventListener('click', (ev) => {
    const node = ev.target.closest('[data-action]');
    if (!node || (node.disabled === true)) return;
    dispatch(node);
  });
  document.addEventListener('change', (ev) => {
    const name = ev.target.dataset && ev.target.dataset.change;
    if (name && PAGE_OPERATIONS[name]) PAGE_OPERATIONS[name]();
  });
}

Object.assign(window, PAGE_OPERATIONS, {
  showToast, escapeText, appendLog, setProgress, setRunning, formatRemaining, clockText,
  saveDirs, scanAudioTracks, bestEncoder, detectEncoderAvailability, renderCueRows, fitTextarea,
  collectCues, storeHistoryRecord, renderHistory,
});

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------
function restoreDirs() {
  const dirs = readStoredJSON('corvane-dirs');
  if (!dirs || typeof dirs !== 'object' || Array.isArray(dirs)) return;
  if (typeof dirs.inputDir === 'string' && dirs.inputDir !== '') $('inputDir').value = dirs.inputDir;
  if (typeof dirs.outputDir === 'string' && dirs.outputDir !== '') $('outputDir').value = dirs.outputDir;
}

function subscribe() {
  bridge.on('log', (p) => {
    const rec = p || {};
    appendLog(rec.time, rec.level, rec.msg);
  });
  bridge.on('progress', (p) => {
    const rec = p || {};
    setProgress(rec.pct, rec.elapsed);
  });
  bridge.on('history', (p) => {
    storeHistoryRecord(p);
    renderHistory();
  });
  bridge.on('folder-dropped', (path) => onFolderDropped(path));
}

function startup() {
  installMarkupHandlers();
  applyTheme(localStorage.getItem('corvane-theme') || '');
  restoreDirs();
  $('metaYear').placeholder = '如 ' + new Date().getFullYear();
  renderHistory();
  detectEncoderAvailability();
  subscribe();
  installDragHandlers();
  onModeChange();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startup);
else startup();
