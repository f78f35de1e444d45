// The tools tab: one card per single-file tool. Each card shows what became of its
// last run (and a toast says it at once); the log panel keeps the record.
import {
  AnalyzeSubtitleSync, BatchConvertSubtitles, CheckSubtitleFonts, CheckSubtitleQuality, ConvertSubtitle, DetectEncoders, EditMetadata, ExtractAudio,
  GenerateThumbnailGrid, GetFFmpegInfo, ReadSubtitlePreview, ScanDirectory, SelectDirectory, SelectFile,
  SaveSyncedSubtitle, SelectSubtitleFile, SelectVideoFile, ShiftSubtitleFile, TakeScreenshot, TrimVideo,
} from './bridge.js';
import { confirmDialog } from './dialog.js';
import { $, asList, el, escapeText, failureText, fieldText, numberOr, radioValue, show } from './dom.js';
import { showToast, tapLog } from './feedback.js';
import { saveToolSettings } from './settings.js';

// Fills a field through a file dialog that starts where the field points; `then`
// follows up on the new value.
function pickInto(fieldId, dialog, title, then) {
  return dialog(title, fieldText(fieldId) || fieldText('inputDir'), fieldId).then((path) => {
    if (!path) return undefined;
    $(fieldId).value = escapeText(path);
    saveToolSettings();
    return then ? then(fieldText(fieldId)) : undefined;
  });
}

function showResult(card, kind, text, toast = true) {
  const line = $('result-' + card);
  line.textContent = (kind === 'ok' ? '✓ ' : '✗ ') + text;
  line.classList.remove('ok', 'error', 'warn');
  line.classList.add(kind);
  show(line, true);
  if (toast) showToast(text, kind);
}

// Runs one tool call for `card`: success shows the backend's own "ok" line, failure
// its "error" line (or warning), so the reason is where the user looks.
async function runCard(card, work, judge = (r) => r === true) {
  const tap = tapLog();
  let result;
  try {
    result = await work();
  } catch (err) {
    tap.stop();
    if (!err || err.name !== 'CallFailure') throw err;
    // The bridge has shown the toast already; the card keeps its words.
    showResult(card, 'error', '调用失败: ' + err.operation + ': ' + failureText(err), false);
    return;
  }
  const verdict = judge(result);
  const lines = await tap.stop(verdict === false ? 'error' : verdict === true ? 'ok' : '');
  const last = (level) => {
    for (let i = lines.length - 1; i >= 0; i--) if (lines[i].level === level) return lines[i].msg;
    return '';
  };
  if (verdict === true) showResult(card, 'ok', last('ok') || '完成');
  else if (typeof verdict === 'string') showResult(card, 'ok', verdict);
  else showResult(card, 'error', last('error') || last('warn') || '失败，详见日志');
}

export const selectInfoDir = () => pickInto('infoInputDir', SelectDirectory, '选择视频目录');
export const selectSubFile = () => pickInto('subConvertFile', SelectFile, '选择字幕文件');
export const selectBatchSubDir = () => pickInto('batchSubDir', SelectDirectory, '选择字幕文件所在目录');
export const selectQualitySubFile = () => pickInto('qualitySubFile', SelectSubtitleFile, '选择字幕文件');
export const selectFontCheckFile = () => pickInto('fontCheckFile', SelectSubtitleFile, '选择字幕文件');
export const selectFontCheckVideo = () => pickInto('fontCheckVideo', SelectVideoFile, '选择视频文件');
export const selectTrimFile = () => pickInto('trimFile', SelectVideoFile, '选择视频文件');
export const selectThumbFile = () => pickInto('thumbFile', SelectVideoFile, '选择视频文件');
export const selectScreenshotFile = () => pickInto('screenshotFile', SelectVideoFile, '选择视频文件');
export const selectMetaFile = () => pickInto('metaFile', SelectVideoFile, '选择视频文件');
export const selectShiftFile = () => pickInto('shiftSubFile', SelectSubtitleFile, '选择字幕文件', loadShiftPreview);

const toolsEncoding = () => $('toolsEncoding').value;

// A new choice of encoding shows the preview again in it.
export function selectToolsEncoding() {
  const file = fieldText('shiftSubFile');
  if (file) return loadShiftPreview(file);
}

function loadShiftPreview(path) {
  return ReadSubtitlePreview(path, toolsEncoding()).then((lines) => {
    const list = asList(lines);
    const box = $('subPreviewLines');
    box.replaceChildren();
    for (const line of list) box.appendChild(el('div', 'sub-preview-line', line));
    show($('subPreviewPanel'), list.length > 0);
  });
}

// Runs the checks in order; the first one that fails shows its toast (and, given a
// card, its result line).
function passes(checks, card) {
  for (const [ok, message] of checks) {
    if (!ok) {
      showToast(message, 'warn');
      if (card) {
        const line = $('result-' + card);
        line.textContent = message;
        line.classList.remove('ok', 'error');
        line.classList.add('warn');
        show(line, true);
      }
      return false;
    }
  }
  return true;
}

function trackSummary(track) {
  return [track.codec, track.language, track.title].map(escapeText).filter((s) => s !== '').join(' · ');
}

export function showVideoInfo() {
  const dir = fieldText('infoInputDir');
  if (!passes([[dir, '请先选择目录']], 'videoInfo')) return;
  return ScanDirectory(dir).then((info) => {
    if (!info) {
      show($('videoInfoPanel'), false);
      showResult('videoInfo', 'error', '未找到视频文件');
      return;
    }
    show($('result-videoInfo'), false);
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
  });
}

export function convertSub() {
  const file = fieldText('subConvertFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录']], 'convert')) return;
  return runCard('convert', () => ConvertSubtitle(file, out, toolsEncoding()));
}

export async function batchConvertSubs() {
  const dir = fieldText('batchSubDir');
  if (!passes([[dir, '请先选择目录']], 'batchConvert')) return;
  const fmt = radioValue('batchSubFmt');
  const ok = await confirmDialog('将在「' + dir + '」中为每个字幕文件生成同名的 .' + fmt +
    ' 文件，已存在的同名文件会被覆盖。原文件保留。', { title: '批量转换', confirmText: '转换并覆盖' });
  if (!ok) return;
  // The answer is the number of files converted.
  return runCard('batchConvert', () => BatchConvertSubtitles(dir, fmt, toolsEncoding()), (n) => n === true || (typeof n === 'number' && n > 0));
}

const ISSUE_LABELS = { overlap: '重叠', short: '过短', empty: '空白', long_line: '行过长' };

export function checkSubQuality() {
  const file = fieldText('qualitySubFile');
  if (!passes([[file, '请先选择字幕文件']], 'quality')) return;
  const tap = tapLog();
  return CheckSubtitleQuality(file, toolsEncoding()).then(async (issues) => {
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
    // No findings may also mean the file could not be read: its error line says so.
    const lines = await tap.stop(list.length === 0 ? 'error' : '', 300);
    const failed = lines.filter((l) => l.level === 'error').pop();
    if (failed) showResult('quality', 'error', failed.msg);
    else showResult('quality', 'ok', list.length === 0 ? '未发现问题' : '发现 ' + list.length + ' 个问题');
  }, (err) => {
    tap.stop();
    throw err;
  });
}

const FONT_SOURCES = { folder: '字幕目录', attachment: '视频附件', system: '系统字体' };

function lastPart(path) {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// One line per font the subtitle draws with: where it was found, or that it is missing.
// The words the batch log and the plan use: the first characters, the count says the rest.
function lackingText(family, chars) {
  const shown = chars.slice(0, 10).join('') + (chars.length > 10 ? '…' : '');
  return '字体 ' + family + ' 缺少 ' + chars.length + ' 个字：' + shown;
}

export function checkSubFonts() {
  const file = fieldText('fontCheckFile');
  if (!passes([[file, '请先选择字幕文件']], 'fonts')) return;
  const tap = tapLog();
  return CheckSubtitleFonts(file, fieldText('fontCheckVideo'), toolsEncoding()).then(async (rows) => {
    const box = $('fontCheckResults');
    box.replaceChildren();
    const list = asList(rows).filter(Boolean);
    if (list.length === 0) box.appendChild(el('div', 'quality-line none', '字幕未指定字体'));
    let missing = 0;
    let lacking = 0;
    for (const row of list) {
      const found = escapeText(row.found);
      if (!found) missing += 1;
      const absent = Array.from(escapeText(row.missingCharacters));
      const line = el('div', 'quality-line');
      line.appendChild(el('span', found ? 'badge font-found' : 'badge font-missing', found ? '已找到' : '缺少'));
      const style = (row.bold ? ' 粗体' : '') + (row.italic ? ' 斜体' : '');
      line.appendChild(el('b', '', escapeText(row.family) + style));
      const styles = asList(row.styles).map(escapeText);
      let detail = '  ' + row.lines + ' 行 · 样式 ' + styles.join('、') + ' · ' + Array.from(escapeText(row.characters)).length + ' 个字';
      if (found) {
        const where = FONT_SOURCES[escapeText(row.source)] || escapeText(row.source);
        detail += ' · ' + where + ': ' + lastPart(found) + (row.face > 0 ? '（第 ' + (row.face + 1) + ' 个字体）' : '');
      }
      line.appendChild(document.createTextNode(detail));
      if (found && absent.length > 0) {
        // The face is there but draws none of these: from its attachment alone they stay blank.
        lacking += 1;
        const note = el('div', 'font-lacking', lackingText(escapeText(row.family) + style, absent));
        note.title = absent.join('');
        line.appendChild(note);
      }
      box.appendChild(line);
    }
    show(box, true);
    const lines = await tap.stop(list.length === 0 ? 'error' : '', 300);
    const failed = lines.filter((l) => l.level === 'error').pop();
    if (failed) showResult('fonts', 'error', failed.msg);
    else if (missing > 0 || lacking > 0) {
      const parts = [];
      if (missing > 0) parts.push('缺少 ' + missing + ' 个字体');
      if (lacking > 0) parts.push(lacking + ' 个字体缺字');
      showResult('fonts', 'warn', parts.join('，'));
    }
    else showResult('fonts', 'ok', list.length === 0 ? '字幕未指定字体' : '字体齐全（' + list.length + ' 个）');
  }, (err) => {
    tap.stop();
    throw err;
  });
}

export function trimVideo() {
  const file = fieldText('trimFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']], 'trim')) return;
  const start = fieldText('trimStart') || '00:00:00';
  const end = fieldText('trimEnd') || '00:01:00';
  return runCard('trim', () => TrimVideo(file, out, start, end, radioValue('trimMode') === 'copy'));
}

export function generateThumbs() {
  const file = fieldText('thumbFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']], 'thumbs')) return;
  const [cols, rows] = radioValue('thumbGrid').split('x').map((n) => parseInt(n, 10));
  return runCard('thumbs', () => GenerateThumbnailGrid(file, out, cols, rows));
}

export function shiftSub() {
  const file = fieldText('shiftSubFile');
  const out = fieldText('outputDir');
  const offset = numberOr($('shiftOffset').value, 0);
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录'], [offset !== 0, '偏移量不能为 0']], 'shift')) return;
  return runCard('shift', () => ShiftSubtitleFile(file, out, offset, toolsEncoding()));
}

// The last alignment found, with the subtitle it is for; saving writes it.
let syncFound = null;

function forgetSync() {
  syncFound = null;
  $('saveSyncedBtn').disabled = true;
}

export const selectSyncVideo = () => pickInto('syncVideoFile', SelectVideoFile, '选择视频文件', forgetSync);
export const selectSyncSubFile = () => pickInto('syncSubFile', SelectSubtitleFile, '选择字幕文件', forgetSync);

export function analyzeSync() {
  const video = fieldText('syncVideoFile');
  const sub = fieldText('syncSubFile');
  if (!passes([[video, '请先选择视频文件'], [sub, '请先选择字幕文件']], 'sync')) return;
  forgetSync();
  return runCard('sync', () => AnalyzeSubtitleSync(video, sub, toolsEncoding()), (r) => {
    if (!r || r.applied !== true) return false;
    syncFound = { sub, offset: Number(r.offset), ratio: Number(r.ratio) };
    $('saveSyncedBtn').disabled = false;
    return true;
  });
}

export function saveSynced() {
  if (!syncFound) return;
  const { sub, offset, ratio } = syncFound;
  return runCard('sync', () => SaveSyncedSubtitle(sub, offset, ratio, toolsEncoding()));
}

export function extractAudio() {
  const input = fieldText('inputDir');
  const out = fieldText('outputDir');
  if (!passes([[input, '请先在封装标签设置输入目录'], [out, '请先在封装标签设置输出目录']], 'audio')) return;
  return runCard('audio', () => ExtractAudio(input, out, radioValue('audioFmt')));
}

export function takeScreenshot() {
  const file = fieldText('screenshotFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']], 'screenshot')) return;
  return runCard('screenshot', () => TakeScreenshot(file, out, fieldText('screenshotTime') || '00:00:30'));
}

export function saveMeta() {
  const file = fieldText('metaFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']], 'meta')) return;
  return runCard('meta', () => EditMetadata(file, out, fieldText('metaTitle'), fieldText('metaYear'), fieldText('metaComment')));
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

export function checkFFmpegEnv() {
  $('ffmpegVersion').textContent = '检测中...';
  show($('ffmpegInfoPanel'), true);
  const tags = $('encoderList');
  tags.replaceChildren();
  return Promise.all([GetFFmpegInfo(), DetectEncoders()]).then(([info, encoders]) => {
    $('ffmpegVersion').textContent = escapeText(info);
    const map = encoders && typeof encoders === 'object' ? encoders : {};
    tags.replaceChildren();
    for (const [name, label] of ENCODER_TAGS) {
      const tag = el('span', map[name] === true ? 'enc-tag ok' : 'enc-tag', label);
      tag.dataset.encoder = name;
      tags.appendChild(tag);
    }
  });
}

// The year field suggests the current year.
export function showYearHint() {
  $('metaYear').placeholder = '如 ' + new Date().getFullYear();
}
