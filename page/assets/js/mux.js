// The mux tab: folders, presets, the batch options, start/stop and progress.
import {
  DetectEncoders, ExtractSubtitles, PreviewBatch, ProcessFiles, ScanDirectory, SelectDirectory, StopAfterCurrent,
  StopProcess,
} from './bridge.js';
import { chooseDialog, confirmDialog } from './dialog.js';
import {
  $, asList, clockText, el, escapeText, failureText, fieldText, integerOr, numberOr, radioValue, readStoredJSON,
  setRadio, show,
} from './dom.js';
import { appendLog, showToast } from './feedback.js';
import { openFolder, pagePicker } from './picker.js';
import { saveMuxSettings } from './settings.js';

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
  return SelectDirectory('选择输入目录', fieldText('inputDir'), 'inputDir').then((dir) => {
    if (!dir) return;
    $('inputDir').value = escapeText(dir);
    saveDirs();
    schedulePreview();
    return scanAudioTracks(dir);
  });
}

export function selectOutput() {
  return SelectDirectory('选择输出目录', fieldText('outputDir') || fieldText('inputDir'), 'outputDir').then((dir) => {
    if (!dir) return;
    $('outputDir').value = escapeText(dir);
    saveDirs();
    schedulePreview();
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
    if (!result) {
      // Said where the user looks now, and kept in the log.
      appendLog(clockText(), 'warn', '所选目录中没有可读取的视频文件: ' + escapeText(dir));
      showToast('所选目录中没有视频文件', 'warn');
      return;
    }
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
    // A remembered choice that this machine cannot run falls back to the default.
    for (const [id, fallback] of [['encoderSelect', 'cpu'], ['codecSelect', 'h264']]) {
      const select = $(id);
      if (select.selectedOptions[0] && select.selectedOptions[0].disabled) select.value = fallback;
    }
  });
}

function bestEncoder() {
  if (encoderMap.h264_nvenc === true) return 'nvenc';
  if (encoderMap.h264_amf === true) return 'amf';
  if (encoderMap.h264_qsv === true) return 'qsv';
  return 'cpu';
}

// The offset field counts only for soft mux in manual mode; automatic alignment works
// for both modes, so the row itself stays.
export function onSyncChange() {
  const auto = radioValue('subtitleSync') === 'auto';
  show($('offsetManual'), !auto && radioValue('mode') !== 'hard');
  show($('syncHint'), auto);
}

export function onModeChange() {
  const hard = radioValue('mode') === 'hard';
  show($('hardsubOptions'), hard);
  show($('softOptions'), !hard);
  onSyncChange();
  show($('advTenBitRow'), hard);
  show($('advHDRRow'), hard);
  // The default the backend applies when the template is left empty, for this mode.
  $('filenameTmpl').placeholder = (hard ? '{name}.硬压中字' : '{name}.内封中字') + '（留空使用默认）';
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
  $('advHeader').setAttribute('aria-expanded', String(open));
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
    btn.setAttribute('aria-pressed', String(btn.dataset.preset === name));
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
  saveMuxSettings();
  schedulePreview();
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
    jobs: integerOr($('jobsSelect').value, 0),
    keepOriginalSubs: $('keepOriginalSubs').checked,
    embedFonts: $('chkEmbedFonts').checked,
    fontMode: $('fontMode').value,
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
    // With the page's own picker the page shows the folder itself (see startProcess).
    autoOpenOutput: $('chkOpenOutput').checked && !pagePicker(),
    sourceAction: $('sourceAction').value,
    subtitleSync: radioValue('subtitleSync') === 'auto' ? 'auto' : 'manual',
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

// --- The batch plan, shown before anything runs ---

const SOURCE_VERBS = { trash: '移到回收站', '': '移到回收站', delete: '直接删除' };
let previewTimer = null;
let previewSeq = 0;

function lastPathPart(path) {
  const p = escapeText(path);
  const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return p.slice(cut + 1);
}

function namedSpan(className, path) {
  const span = el('span', className, lastPathPart(path));
  span.title = escapeText(path);
  return span;
}

// Refreshes the plan a moment after the last change, so typing does not flood the backend.
export function schedulePreview() {
  if (previewTimer !== null) clearTimeout(previewTimer);
  previewTimer = setTimeout(() => {
    previewTimer = null;
    refreshPreview();
  }, 300);
}

function runnablePairs(plan) {
  return asList(plan && plan.pairs).filter((p) => p && !escapeText(p.skip));
}

function renderPreview(plan) {
  const list = $('planList');
  list.replaceChildren();
  const pairs = asList(plan && plan.pairs).filter(Boolean);
  const unmatched = asList(plan && plan.unmatchedVideos);
  const unused = asList(plan && plan.unusedSubtitles);
  const runnable = runnablePairs(plan).length;
  const skipped = pairs.length - runnable;
  for (const pair of pairs) {
    const skip = escapeText(pair.skip);
    const item = el('li', 'plan-item' + (skip ? ' skip' : ''));
    item.appendChild(namedSpan('plan-video', pair.video));
    item.appendChild(el('span', 'plan-arrow', '→'));
    const subs = el('span', 'plan-subs');
    // A synced copy stands in for the subtitle it was made from: one track, said so.
    const replaced = asList(pair.replacedSubtitles);
    const subNote = (path, i) => (escapeText(replaced[i]) ? '（已对齐，代替 ' + lastPathPart(replaced[i]) + '）' : '');
    subs.textContent = asList(pair.subtitles).map((p, i) => lastPathPart(p) + subNote(p, i)).join('、');
    subs.title = asList(pair.subtitles).map((p, i) => escapeText(p) + subNote(p, i)).join('\n');
    item.appendChild(subs);
    item.appendChild(el('span', 'plan-arrow', '→'));
    if (skip) item.appendChild(el('span', 'plan-note', skip));
    else if (escapeText(pair.output)) item.appendChild(namedSpan('plan-output', pair.output));
    else item.appendChild(el('span', 'plan-note', '（未选择输出目录）'));
    const reason = escapeText(pair.reason);
    if (reason) {
      const note = el('span', 'plan-reason', reason);
      note.title = reason;
      item.appendChild(note);
    }
    const missing = asList(pair.missingFonts).map(escapeText).filter(Boolean);
    if (!skip && missing.length > 0) item.appendChild(el('span', 'plan-note warn', '缺少字体: ' + missing.join('、')));
    // What the log would warn of once the pair runs (MP4 limits, glyphs a font lacks), before the start.
    for (const warning of asList(pair.warnings).map(escapeText).filter(Boolean)) {
      if (skip) continue;
      const note = el('span', 'plan-note warn', warning);
      note.title = warning;
      item.appendChild(note);
    }
    list.appendChild(item);
  }
  for (const video of unmatched) {
    const item = el('li', 'plan-item unmatched');
    item.appendChild(namedSpan('plan-video', video));
    item.appendChild(el('span', 'plan-note', '未找到匹配的字幕，将跳过'));
    list.appendChild(item);
  }
  for (const sub of unused) {
    const item = el('li', 'plan-item unused');
    item.appendChild(namedSpan('plan-video', sub));
    item.appendChild(el('span', 'plan-note', '未使用的字幕'));
    list.appendChild(item);
  }
  let summary;
  if (pairs.length === 0 && unmatched.length === 0 && unused.length === 0) summary = '输入目录中没有视频或字幕文件';
  else {
    summary = '将处理 ' + runnable + ' 对';
    if (skipped > 0) summary += ' · 跳过 ' + skipped;
    if (unmatched.length > 0) summary += ' · 未匹配视频 ' + unmatched.length;
    if (unused.length > 0) summary += ' · 未使用字幕 ' + unused.length;
  }
  $('planSummary').textContent = summary;
  show(list, list.children.length > 0);
}

export function refreshPreview() {
  const seq = ++previewSeq;
  if (!fieldText('inputDir')) {
    $('planSummary').textContent = '选择输入目录后显示将要处理的文件';
    $('planList').replaceChildren();
    show($('planList'), false);
    return Promise.resolve();
  }
  return PreviewBatch(buildOptions()).then((plan) => {
    if (seq === previewSeq) renderPreview(plan);
  }, () => {
    if (seq === previewSeq) $('planSummary').textContent = '无法生成预览';
  });
}

// --- Start, stop and progress ---

// The running batch as the page sees it; `outcome` is set once it has ended.
// `pairs` holds the rows of the pairs running now by their position in the plan; once
// the backend names its pairs, the main bar counts the whole batch.
const batch = {
  running: false, total: 0, done: 0, current: '', startedAt: 0, failures: 0, stopping: '', endedAt: 0,
  byPair: false, pairs: new Map(), finished: new Set(), wholePct: 0,
};

export function batchRunning() {
  return batch.running;
}

// A batch started elsewhere (another tab, another browser, a script on the server):
// this page shows it running and can stop it, until the server says it ended.
let adoptedBatch = null;

export function onBatchStarted(info) {
  if (batch.running || !info || typeof info !== 'object') return;
  adoptedBatch = info.id;
  setRunning(true);
  const started = Number(info.started);
  if (started > 0) batch.startedAt = Math.min(Date.now(), started * 1000);
}

export function onBatchEnded(payload) {
  if (!batch.running || adoptedBatch === null || !payload || payload.id !== adoptedBatch) return;
  adoptedBatch = null;
  setRunning(false);
  showOutcome(payload.ok === true);
  schedulePreview();
}

// How many source files a confirmed start gives up, in the user's words.
function startQuestion(opts, plan) {
  const verb = SOURCE_VERBS[opts.sourceAction];
  if (!verb) return null;
  if (!plan) return { message: '成功处理的文件，其源视频和字幕将' + verb + '。', detail: '' };
  const pairs = runnablePairs(plan);
  if (pairs.length === 0) return null;
  const files = pairs.reduce((n, p) => n + 1 + asList(p.subtitles).length +
    asList(p.replacedSubtitles).filter((r) => escapeText(r)).length, 0);
  return {
    message: '将处理 ' + pairs.length + ' 对文件。成功后 ' + files + ' 个源文件将' + verb + '。',
    detail: opts.sourceAction === 'delete' ? '直接删除的文件无法恢复。' : '可在回收站中找回。',
  };
}

export async function startProcess() {
  if (batch.running || !foldersOrWarn()) return;
  const opts = buildOptions();
  let plan = null;
  try {
    plan = await PreviewBatch(opts);
  } catch (err) {
    plan = null; // already reported; the question then goes without counts
  }
  const question = startQuestion(opts, plan);
  if (question) {
    const ok = await confirmDialog(question.message, {
      title: '开始处理', detail: question.detail, confirmText: '开始处理', danger: opts.sourceAction === 'delete',
    });
    if (!ok) return;
  }
  setRunning(true);
  let ok = false;
  try {
    ok = await ProcessFiles(opts);
  } catch (err) {
    // The call leaves this failure to us (see bridge.js), in the batch log's own words.
    appendLog(clockText(), 'error', '调用失败: ' + failureText(err));
  }
  setRunning(false);
  showOutcome(ok === true);
  schedulePreview();
  if (ok === true && $('chkOpenOutput').checked && pagePicker()) await openFolder(opts.outputDir, '输出目录');
}

function setRunning(running) {
  const start = $('startBtn');
  start.disabled = running;
  start.textContent = running ? '处理中...' : '开始处理';
  show($('stopBtn'), running);
  $('stopBtn').disabled = false;
  $('stopBtn').textContent = '停止';
  batch.running = running;
  clearPairRows();
  if (running) {
    Object.assign(batch, { total: 0, done: 0, current: '', startedAt: Date.now(), failures: 0, stopping: '', endedAt: 0 });
    batch.byPair = false;
    batch.wholePct = 0;
    batch.finished.clear();
    $('progressTrack').setAttribute('aria-label', '当前文件进度');
    $('progressWrap').classList.remove('done', 'failed', 'stopped');
    $('progressCount').textContent = '';
    setProgress(1, 0);
  }
}

// The bar's last word on a batch, in place of a percentage that no longer means anything.
function showOutcome(ok) {
  batch.endedAt = Date.now();
  const wrap = $('progressWrap');
  let text;
  let kind;
  if (batch.stopping && (batch.total === 0 || batch.done < batch.total)) {
    text = '已停止';
    kind = 'stopped';
  } else if (batch.failures > 0) {
    text = batch.failures + ' 个失败';
    kind = 'failed';
  } else if (ok) {
    text = '全部完成';
    kind = 'done';
  } else {
    batch.endedAt = 0;
    setProgress(0, 0);
    return;
  }
  show(wrap, true);
  wrap.classList.remove('done', 'failed', 'stopped');
  wrap.classList.add(kind);
  $('progressBar').style.width = '100%';
  $('progressTrack').setAttribute('aria-valuenow', '100');
  $('progressTrack').setAttribute('aria-valuetext', text);
  $('progressPct').textContent = text;
  $('progressRemaining').textContent = '';
  $('progressCount').textContent = batch.total > 0 ? '已处理 ' + batch.done + '/' + batch.total + ' 个' : '';
}

export async function stopProcess() {
  if (!batch.running) return;
  const how = await chooseDialog({
    title: '停止处理',
    message: '立即停止会中断正在处理的文件；也可以等正在处理的文件完成后再停止。',
    cancelValue: '',
    choices: [
      { value: '', label: '继续处理', kind: 'secondary' },
      { value: 'after', label: '当前文件完成后停止', kind: 'primary' },
      { value: 'now', label: '立即停止', kind: 'danger' },
    ],
  });
  if (!how || !batch.running) return;
  batch.stopping = how;
  if (how === 'after') {
    // The backend's own log line confirms it.
    $('stopBtn').textContent = '等待当前文件完成';
    return StopAfterCurrent().catch((err) => {
      // Not taken: the batch goes on as before.
      batch.stopping = '';
      $('stopBtn').textContent = '停止';
      throw err;
    });
  }
  appendLog(clockText(), 'warn', '正在停止...');
  $('stopBtn').disabled = true;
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

// Beside the bar while a batch runs: "第 2/5 个 · 文件名" for one file at a time,
// "已完成 1/5 个 · 同时处理 2 个" while several run at once.
function countText() {
  const total = batch.total;
  if (!batch.running) return '已处理 ' + batch.done + '/' + total + ' 个';
  if (batch.pairs.size > 1) return '已完成 ' + batch.done + '/' + total + ' 个 · 同时处理 ' + batch.pairs.size + ' 个';
  // One pair running: its own place in the plan (the one before may still be read back).
  if (batch.pairs.size === 1) {
    const [n, row] = batch.pairs.entries().next().value;
    return '第 ' + Math.min(n, total) + '/' + total + ' 个 · ' + row.file;
  }
  const file = batch.current;
  return file ? '第 ' + Math.min(batch.done + 1, total) + '/' + total + ' 个 · ' + file : '已处理 ' + batch.done + '/' + total + ' 个';
}

function showCount() {
  if (batch.total <= 0) return;
  const text = countText();
  $('progressCount').textContent = text;
  $('progressCount').title = text;
}

export function onBatchProgress(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  const total = integerOr(p.total, 0);
  const done = integerOr(p.done, 0);
  if (total <= 0) return;
  batch.total = total;
  batch.done = Math.min(Math.max(done, 0), total);
  batch.current = escapeText(p.current);
  // A list of the running pairs (null when none runs) says which rows stay.
  if (batch.running && 'running' in p) {
    enterPairMode();
    const running = new Map();
    for (const r of asList(p.running)) {
      const n = r && typeof r === 'object' ? integerOr(r.pair, 0) : 0;
      if (n > 0) running.set(n, escapeText(r.file));
    }
    for (const n of Array.from(batch.pairs.keys())) if (!running.has(n)) finishPair(n);
    for (const [n, file] of running) if (!batch.pairs.has(n)) pairProgress(n, file, 0);
  }
  showCount();
  if (batch.running) {
    show($('progressWrap'), true);
    if (batch.byPair) showWholeBatch();
  }
}

// A finished pair: its row goes; one that failed counts, one the user stopped does not.
export function onBatchHistory(record) {
  if (!batch.running || !record || typeof record !== 'object') return;
  const file = escapeText(record.file);
  for (const [n, row] of batch.pairs) if (row.file === file) finishPair(n);
  if (batch.byPair) {
    showCount();
    showWholeBatch();
  }
  if (record.ok === true || record.stopped === true || /已停止/.test(escapeText(record.mode))) return;
  batch.failures++;
}

// "progress" naming its pair moves that pair's own row; without one it is the bar of
// the one file running.
export function onProgress(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  const n = integerOr(p.pair, 0);
  if (n <= 0) {
    // Once pairs are counted, only the batch's last word still means something to the bar.
    if (batch.byPair && batch.running) {
      if ((Number(p.pct) || 0) >= 100) setProgress(100, 0);
      return;
    }
    setProgress(p.pct, p.elapsed);
    return;
  }
  if (!batch.running || batch.finished.has(n)) return;
  enterPairMode();
  pairProgress(n, escapeText(p.file), Number(p.pct) || 0);
  showCount();
  showWholeBatch();
}

// The tag that tells apart the log lines of pairs running at once.
export function pairLogText(msg, pair) {
  const n = integerOr(pair, 0);
  if (n <= 0) return escapeText(msg);
  return '[' + n + (batch.total > 0 ? '/' + batch.total : '') + '] ' + escapeText(msg);
}

function enterPairMode() {
  if (batch.byPair) return;
  batch.byPair = true;
  $('progressTrack').setAttribute('aria-label', '全部进度');
}

function pairProgress(n, file, pct) {
  const shown = Math.max(0, Math.min(Math.floor(pct), 100));
  let row = batch.pairs.get(n);
  if (!row) {
    const item = el('li', 'pair-row');
    item.dataset.pair = String(n);
    const name = el('span', 'pair-file', file);
    name.title = file;
    const track = el('div', 'progress-bar');
    track.setAttribute('role', 'progressbar');
    track.setAttribute('aria-label', file);
    track.setAttribute('aria-valuemin', '0');
    track.setAttribute('aria-valuemax', '100');
    const fill = el('div', 'progress-fill');
    track.appendChild(fill);
    const pctText = el('span', 'pair-pct', '0%');
    item.append(name, track, pctText);
    row = { file, pct: 0, item, name, track, fill, pctText };
    batch.pairs.set(n, row);
    const list = $('pairRows');
    const next = Array.from(list.children).find((li) => Number(li.dataset.pair) > n);
    list.insertBefore(item, next || null);
    show(list, true);
  }
  if (file && row.file !== file) {
    row.file = file;
    row.name.textContent = file;
    row.name.title = file;
    row.track.setAttribute('aria-label', file);
  }
  row.pct = shown;
  row.fill.style.width = shown + '%';
  row.pctText.textContent = shown + '%';
  row.track.setAttribute('aria-valuenow', String(shown));
}

function finishPair(n) {
  const row = batch.pairs.get(n);
  batch.finished.add(n);
  if (!row) return;
  row.item.remove();
  batch.pairs.delete(n);
  show($('pairRows'), batch.pairs.size > 0);
}

function clearPairRows() {
  batch.pairs.clear();
  $('pairRows').replaceChildren();
  show($('pairRows'), false);
}

// What the running pairs have done, in pairs.
function runningWork() {
  let sum = 0;
  for (const row of batch.pairs.values()) sum += row.pct / 100;
  return sum;
}

// The main bar as finished pairs plus the running pairs' shares of the whole batch.
// A pair's row goes a moment before the count takes it in: the bar holds its place.
function showWholeBatch() {
  if (!batch.running || batch.total <= 0) return;
  const pct = Math.floor(((batch.done + runningWork()) / batch.total) * 100);
  batch.wholePct = Math.max(batch.wholePct, Math.max(1, Math.min(pct, 100)));
  drawBar(batch.wholePct);
  const whole = batchRemaining(runningWork());
  $('progressRemaining').textContent = whole >= 0 && batch.done < batch.total ? '全部剩余约 ' + formatRemaining(whole) : '';
}

// Seconds left for the whole batch: the time so far spread over the work so far.
function batchRemaining(work) {
  if (!batch.running || batch.total <= 0) return -1;
  const fraction = (batch.done + work) / batch.total;
  const elapsed = (Date.now() - batch.startedAt) / 1000;
  if (fraction <= 0.005 || elapsed < 1) return -1;
  return Math.max(0, Math.round((elapsed * (1 - fraction)) / fraction));
}

function drawBar(shown) {
  const track = $('progressTrack');
  show($('progressWrap'), true);
  $('progressBar').style.width = shown + '%';
  $('progressPct').textContent = shown + '%';
  track.setAttribute('aria-valuenow', String(shown));
  track.removeAttribute('aria-valuetext');
}

function setProgress(pct, elapsed) {
  const p = Number(pct) || 0;
  const e = Number(elapsed) || 0;
  // A late per-file event must not replace the outcome just shown.
  if (!batch.running && batch.endedAt && Date.now() - batch.endedAt < 1500) return;
  if (!batch.running) {
    $('progressWrap').classList.remove('done', 'failed', 'stopped');
    if (batch.endedAt) $('progressCount').textContent = '';
    batch.endedAt = 0;
  }
  if (p <= 0 && !batch.running) {
    show($('progressWrap'), false);
    $('progressBar').style.width = '0%';
    $('progressPct').textContent = '0%';
    $('progressRemaining').textContent = '';
    $('progressTrack').setAttribute('aria-valuenow', '0');
    $('progressTrack').removeAttribute('aria-valuetext');
    return;
  }
  const shown = Math.max(0, Math.min(p, 100));
  drawBar(shown);
  const whole = batchRemaining(Math.min(shown, 100) / 100);
  if (whole >= 0 && batch.total > 0) {
    $('progressRemaining').textContent = batch.done >= batch.total ? '' : '全部剩余约 ' + formatRemaining(whole);
  } else if (p < 100 && e > 0) {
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
  schedulePreview();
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
