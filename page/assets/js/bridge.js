// The page's way to the backend; the host provides window.corvane. Every
// operation goes through call(), so no failed call goes unseen.
import { clockText, failureText } from './dom.js';
import { appendLog, showToast } from './feedback.js';
import { choosePath } from './picker.js';

const host = window.corvane;

// The batch start words its failure in the batch log itself.
const CALLER_REPORTS = new Set(['ProcessFiles']);

// The rejection of a failed call. `reported` says whether the user has been told.
class CallFailure extends Error {
  constructor(name, cause, reported) {
    super(failureText(cause), { cause });
    this.name = 'CallFailure';
    this.operation = name;
    this.reported = reported;
  }
}

function reportFailure(name, err) {
  const text = '调用失败: ' + name + ': ' + failureText(err);
  appendLog(clockText(), 'error', text);
  showToast(text, 'error');
}

// Resolves with the operation's result. A failure is shown in the log panel and
// as a toast, then the promise rejects with a CallFailure carrying the same
// message, so callers can still undo what they started.
export function call(name, ...args) {
  return host.call(name, ...args).catch((err) => {
    const reported = !CALLER_REPORTS.has(name);
    if (reported) reportFailure(name, err);
    throw new CallFailure(name, err, reported);
  });
}

// Where a click, an event or the start-up ends its work: a failure the user has
// already been told about stops here; anything else is a fault of the page and is
// thrown on, so it shows as an uncaught error.
export function settle(work) {
  Promise.resolve(work).catch((err) => {
    if (!(err instanceof CallFailure) || !err.reported) throw err;
  });
}

// A call whose failure the caller shows itself, where the user is looking (the picker).
export function quietCall(name, ...args) {
  return host.call(name, ...args);
}

// "page" when the host has no dialogs on the user's screen (a browser served from elsewhere).
export function hostDialogs() {
  return host.dialogs;
}

// Sends files from the user's computer into a folder on the host; only hosts that serve
// the page over the network can.
export function canUpload() {
  return typeof host.upload === 'function';
}

export function uploadFiles(folder, files, onProgress) {
  return host.upload(folder, files, onProgress);
}

export function onEvent(name, handler) {
  host.on(name, handler);
}

export function openExternal(url) {
  host.openURL(url);
}

export const ProcessFiles = (opts) => call('ProcessFiles', opts);
export const StopProcess = () => call('StopProcess');
export const StopAfterCurrent = () => call('StopAfterCurrent');
export const PreviewBatch = (opts) => call('PreviewBatch', opts);
export const ExtractSubtitles = (inputDir, outputDir) => call('ExtractSubtitles', inputDir, outputDir);
export const ScanDirectory = (dir) => call('ScanDirectory', dir);
// The dialogs: the host's own, or the page's picker (see picker.js). `field` names what
// the choice is for, so the picker reopens where the user last was for it.
export const SelectDirectory = (title, startIn = '', field = '') => choosePath('SelectDirectory', { title, startIn, field });
export const SelectFile = (title, startIn = '', field = '') => choosePath('SelectFile', { title, startIn, field });
export const SelectVideoFile = (title, startIn = '', field = '') => choosePath('SelectVideoFile', { title, startIn, field });
export const SelectSubtitleFile = (title, startIn = '', field = '') =>
  choosePath('SelectSubtitleFile', { title, startIn, field });
export const SelectSaveFile = (title, name, startIn = '', field = '') =>
  choosePath('SelectSaveFile', { title, name, startIn, field });
export const DetectEncoders = () => call('DetectEncoders');
export const GetFFmpegInfo = () => call('GetFFmpegInfo');
// The subtitle tools take the file's encoding as an optional last argument, sent only
// when the user chose one (left out, it is detected).
const withEnc = (enc) => (enc ? [enc] : []);
export const ConvertSubtitle = (path, outDir, enc) => call('ConvertSubtitle', path, outDir, ...withEnc(enc));
export const BatchConvertSubtitles = (dir, fmt, enc) => call('BatchConvertSubtitles', dir, fmt, ...withEnc(enc));
export const CheckSubtitleQuality = (path, enc) => call('CheckSubtitleQuality', path, ...withEnc(enc));
export const ReadSubtitlePreview = (path, enc) => call('ReadSubtitlePreview', path, ...withEnc(enc));
export const ShiftSubtitleFile = (path, outDir, offset, enc) =>
  call('ShiftSubtitleFile', path, outDir, offset, ...withEnc(enc));
export const AnalyzeSubtitleSync = (video, path, enc) =>
  call('AnalyzeSubtitleSync', video, path, enc ? { encoding: enc } : {});
export const SaveSyncedSubtitle = (path, offset, ratio, enc) =>
  call('SaveSyncedSubtitle', path, offset, ratio, ...withEnc(enc));
export const DetectSubtitleEncoding = (path, enc) => call('DetectSubtitleEncoding', path, ...withEnc(enc));
export const ExtractAudio = (inputDir, outDir, fmt) => call('ExtractAudio', inputDir, outDir, fmt);
export const TakeScreenshot = (path, outDir, time) => call('TakeScreenshot', path, outDir, time);
export const EditMetadata = (path, outDir, title, year, comment) =>
  call('EditMetadata', path, outDir, title, year, comment);
export const TrimVideo = (path, outDir, start, end, copy) => call('TrimVideo', path, outDir, start, end, copy);
export const GenerateThumbnailGrid = (path, outDir, cols, rows) =>
  call('GenerateThumbnailGrid', path, outDir, cols, rows);
export const LoadSubtitle = (path, enc) => call('LoadSubtitle', path, ...withEnc(enc));
export const SaveSubtitle = (source, target, entries, enc) =>
  call('SaveSubtitle', source, target, entries, ...withEnc(enc));
export const CheckSubtitleFonts = (path, video, encoding) => call('CheckSubtitleFonts', path, video || '', encoding || '');
