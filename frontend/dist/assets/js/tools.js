// The tools tab: one card per single-file tool. Their outcomes reach the log panel
// through the backend's log events.
import {
  BatchConvertSubtitles, CheckSubtitleQuality, ConvertSubtitle, DetectEncoders, EditMetadata, ExtractAudio,
  GenerateThumbnailGrid, GetFFmpegInfo, ReadSubtitlePreview, ScanDirectory, SelectDirectory, SelectFile,
  SelectSubtitleFile, SelectVideoFile, ShiftSubtitleFile, TakeScreenshot, TrimVideo,
} from './bridge.js';
import { $, asList, el, escapeText, fieldText, numberOr, radioValue, show } from './dom.js';
import { showToast } from './feedback.js';

// Fills a field through a file dialog; `then` follows up on the new value.
function pickInto(fieldId, dialog, title, then) {
  return dialog(title).then((path) => {
    if (!path) return undefined;
    $(fieldId).value = escapeText(path);
    return then ? then(fieldText(fieldId)) : undefined;
  });
}

export const selectInfoDir = () => pickInto('infoInputDir', SelectDirectory, '选择视频目录');
export const selectSubFile = () => pickInto('subConvertFile', SelectFile, '选择字幕文件');
export const selectBatchSubDir = () => pickInto('batchSubDir', SelectDirectory, '选择字幕文件所在目录');
export const selectQualitySubFile = () => pickInto('qualitySubFile', SelectSubtitleFile, '选择字幕文件');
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

export function showVideoInfo() {
  const dir = fieldText('infoInputDir');
  if (!passes([[dir, '请先选择目录']])) return;
  return ScanDirectory(dir).then((info) => {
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
  });
}

export function convertSub() {
  const file = fieldText('subConvertFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录']])) return;
  return ConvertSubtitle(file, out, toolsEncoding());
}

export function batchConvertSubs() {
  const dir = fieldText('batchSubDir');
  if (!passes([[dir, '请先选择目录']])) return;
  return BatchConvertSubtitles(dir, radioValue('batchSubFmt'), toolsEncoding());
}

const ISSUE_LABELS = { overlap: '重叠', short: '过短', empty: '空白', long_line: '行过长' };

export function checkSubQuality() {
  const file = fieldText('qualitySubFile');
  if (!passes([[file, '请先选择字幕文件']])) return;
  return CheckSubtitleQuality(file, toolsEncoding()).then((issues) => {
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
  });
}

export function trimVideo() {
  const file = fieldText('trimFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']])) return;
  const start = fieldText('trimStart') || '00:00:00';
  const end = fieldText('trimEnd') || '00:01:00';
  return TrimVideo(file, out, start, end, radioValue('trimMode') === 'copy');
}

export function generateThumbs() {
  const file = fieldText('thumbFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请在封装页设置输出目录']])) return;
  const [cols, rows] = radioValue('thumbGrid').split('x').map((n) => parseInt(n, 10));
  return GenerateThumbnailGrid(file, out, cols, rows);
}

export function shiftSub() {
  const file = fieldText('shiftSubFile');
  const out = fieldText('outputDir');
  const offset = numberOr($('shiftOffset').value, 0);
  if (!passes([[file, '请先选择字幕文件'], [out, '请先在封装标签设置输出目录'], [offset !== 0, '偏移量不能为 0']])) return;
  return ShiftSubtitleFile(file, out, offset, toolsEncoding());
}

export function extractAudio() {
  const input = fieldText('inputDir');
  const out = fieldText('outputDir');
  if (!passes([[input, '请先在封装标签设置输入目录'], [out, '请先在封装标签设置输出目录']])) return;
  return ExtractAudio(input, out, radioValue('audioFmt'));
}

export function takeScreenshot() {
  const file = fieldText('screenshotFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']])) return;
  return TakeScreenshot(file, out, fieldText('screenshotTime') || '00:00:30');
}

export function saveMeta() {
  const file = fieldText('metaFile');
  const out = fieldText('outputDir');
  if (!passes([[file, '请先选择视频文件'], [out, '请先在封装标签设置输出目录']])) return;
  return EditMetadata(file, out, fieldText('metaTitle'), fieldText('metaYear'), fieldText('metaComment'));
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
