// Files dropped from the user's own computer, where the page is served by a host that
// takes uploads: subtitles and fonts go into the folder of the field they were dropped
// on; videos stay where they are (they belong on the server already).
import { canUpload, settle, uploadFiles } from './bridge.js';
import { $, clockText, el, escapeText, failureText } from './dom.js';
import { appendLog, showToast } from './feedback.js';
import { parentOf, pickerFolder, refreshPicker } from './picker.js';

export const UPLOAD_MAX_BYTES = 50 * 1024 * 1024;
export const UPLOAD_MAX_FILES = 200;
const SUBTITLE_EXTS = ['.srt', '.ass', '.ssa', '.vtt', '.sub'];
const FONT_EXTS = ['.ttf', '.otf', '.ttc'];
const VIDEO_EXTS = ['.mkv', '.mp4', '.avi', '.mov', '.wmv', '.flv', '.webm', '.ts', '.m2ts', '.m4v', '.mpg', '.mpeg',
  '.rmvb', '.iso'];

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
}

// Sorts a drop into what is sent and what is refused here, with the reason.
export function sortDrop(files) {
  const send = [];
  const refused = [];
  for (const f of files) {
    const name = escapeText(f.name);
    const ext = extensionOf(name);
    if (f.isFolder) refused.push([name, '文件夹不能上传，请拖入其中的字幕或字体文件']);
    else if (VIDEO_EXTS.includes(ext)) refused.push([name, '视频不会上传：请先把视频放到服务器上，再在这里选择']);
    else if (!SUBTITLE_EXTS.includes(ext) && !FONT_EXTS.includes(ext)) refused.push([name, '只能上传字幕和字体文件']);
    else if (f.size > UPLOAD_MAX_BYTES) refused.push([name, '文件超过 50 MB']);
    else send.push(f);
  }
  return { send, refused };
}

// Where a drop goes: the picker's folder while it is open, else the path field of the
// row (or card) it landed on, else the input folder; a field holding a file gives that
// file's folder. `zone` is what is marked while the drag is over it.
function dropTarget(node) {
  const picker = $('pickerDialog');
  if (picker) return { folder: pickerFolder(), zone: picker };
  const scope = node && node.closest ? node.closest('.row') || node.closest('.card, .editor-toolbar') : null;
  const field = (scope && scope.querySelector('input[data-path]')) || $('inputDir');
  const value = escapeText(field.value).trim();
  const folder = !value ? '' : field.dataset.path === 'file' ? parentOf(value) : value;
  return { folder, zone: field.closest('.card, .editor-toolbar') };
}

// One row per drop in the upload tray, with its own bar.
function trayRow(count, folder) {
  const tray = $('uploadTray');
  const row = el('div', 'upload-row');
  const text = el('span', 'upload-text', '上传 ' + count + ' 个文件到 ' + folder);
  text.title = folder;
  const track = el('div', 'progress-bar');
  track.setAttribute('role', 'progressbar');
  track.setAttribute('aria-label', '上传进度');
  track.setAttribute('aria-valuemin', '0');
  track.setAttribute('aria-valuemax', '100');
  track.setAttribute('aria-valuenow', '0');
  const fill = el('div', 'progress-fill');
  track.appendChild(fill);
  const pct = el('span', 'upload-pct', '0%');
  row.append(text, track, pct);
  tray.appendChild(row);
  tray.classList.remove('hidden');
  return {
    progress(fraction) {
      const p = Math.max(0, Math.min(100, Math.floor(fraction * 100)));
      fill.style.width = p + '%';
      pct.textContent = p + '%';
      track.setAttribute('aria-valuenow', String(p));
    },
    end(kind, summary) {
      row.classList.add(kind);
      text.textContent = summary;
      this.progress(1);
      pct.textContent = kind === 'ok' ? '✓' : '✗';
      setTimeout(() => {
        row.remove();
        if (tray.children.length === 0) tray.classList.add('hidden');
      }, kind === 'ok' ? 4000 : 10000);
    },
  };
}

// The runtime reports progress as (sent, total), as a fraction, or as {loaded, total}.
function fractionOf(a, b) {
  if (a && typeof a === 'object') return Number(a.total) > 0 ? Number(a.loaded) / Number(a.total) : 0;
  if (Number(b) > 0) return Number(a) / Number(b);
  const n = Number(a);
  return Number.isFinite(n) ? (n > 1 ? n / 100 : n) : 0;
}

// What the user dropped: files, with folders marked so they can be refused.
function droppedFiles(dt) {
  const files = Array.from(dt.files || []);
  const items = Array.from(dt.items || []);
  items.forEach((item, i) => {
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory && files[i]) files[i] = { name: files[i].name, size: 0, isFolder: true };
  });
  return files;
}

export async function uploadDrop(files, folder, afterUpload) {
  const tell = (level, text) => appendLog(clockText(), level, text);
  if (files.length > UPLOAD_MAX_FILES) {
    const text = '一次最多上传 ' + UPLOAD_MAX_FILES + ' 个文件，本次拖入了 ' + files.length + ' 个';
    tell('warn', text);
    showToast(text, 'warn');
    return;
  }
  const { send, refused } = sortDrop(files);
  for (const [name, why] of refused) tell('warn', '未上传 ' + name + '：' + why);
  if (send.length === 0) {
    if (refused.length > 0) showToast(refused.length === 1 ? refused[0][1] : refused.length + ' 个文件未上传，详见日志', 'warn');
    return;
  }
  if (!folder) {
    tell('warn', '请先选择要上传到的目录');
    showToast('请先选择要上传到的目录', 'warn');
    return;
  }
  const row = trayRow(send.length, folder);
  let answers;
  try {
    answers = await uploadFiles(folder, send, (a, b) => row.progress(fractionOf(a, b)));
  } catch (err) {
    const text = '上传失败：' + failureText(err);
    tell('error', text);
    showToast(text, 'error');
    row.end('error', text);
    return;
  }
  let saved = 0;
  const list = Array.isArray(answers) ? answers : [];
  list.forEach((a, i) => {
    const name = escapeText(a && a.name) || escapeText(send[i] && send[i].name);
    const why = escapeText(a && a.error);
    if (why) tell('error', '未上传 ' + escapeText(send[i] ? send[i].name : name) + '：' + why);
    else {
      saved++;
      tell('ok', '已上传 ' + name + ' 到 ' + folder);
    }
  });
  const failed = send.length - saved + refused.length;
  const summary = failed === 0 ? '已上传 ' + saved + ' 个文件' : '已上传 ' + saved + ' 个，' + failed + ' 个未上传（详见日志）';
  showToast(summary, failed === 0 ? 'ok' : saved > 0 ? 'warn' : 'error');
  row.end(failed === 0 ? 'ok' : 'error', summary);
  if (saved > 0) {
    refreshPicker(folder);
    if (afterUpload) afterUpload(folder);
  }
}

// Takes drops of files in place of the desktop's folder drop; `afterUpload(folder)` lets
// the tab that shows the folder look at it again.
export function installUploads(afterUpload) {
  if (!canUpload()) return false;
  let marked = null;
  const mark = (node) => {
    if (marked === node) return;
    if (marked) marked.classList.remove('drag-over');
    marked = node;
    if (marked) marked.classList.add('drag-over');
  };
  document.addEventListener('dragover', (ev) => {
    if (!ev.dataTransfer || !Array.from(ev.dataTransfer.types || []).includes('Files')) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'copy';
    mark(dropTarget(ev.target).zone);
  });
  document.addEventListener('dragleave', (ev) => {
    if (!ev.relatedTarget) mark(null);
  });
  document.addEventListener('drop', (ev) => {
    mark(null);
    if (!ev.dataTransfer || !ev.dataTransfer.files || ev.dataTransfer.files.length === 0) return;
    ev.preventDefault();
    const files = droppedFiles(ev.dataTransfer);
    settle(uploadDrop(files, dropTarget(ev.target).folder, afterUpload));
  });
  return true;
}
