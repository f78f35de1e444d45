// Every file and folder choice of the page goes through choosePath(). A host with
// dialogs of its own (the desktop window) shows them; a host that serves the page to a
// browser elsewhere (dialogs: "page") has none on the user's screen, so the page shows
// its own picker over the folders the server allows, listed by ListFolder.
import { call, hostDialogs, quietCall } from './bridge.js';
import { confirmDialog, holdModal, releaseModal } from './dialog.js';
import { $, el, escapeText, readStoredJSON } from './dom.js';

// The filters of the host's own dialogs, so both kinds offer the same files.
const FILTERS = {
  SelectFile: { name: '视频/字幕文件', patterns: '*.mkv;*.mp4;*.avi;*.mov;*.srt;*.ass;*.ssa' },
  SelectVideoFile: { name: '视频文件', patterns: '*.mkv;*.mp4;*.avi;*.mov;*.wmv;*.flv' },
  SelectSubtitleFile: { name: '字幕文件', patterns: '*.srt;*.ass;*.ssa' },
  SelectSaveFile: { name: '字幕文件', patterns: '*.srt;*.ass;*.ssa' },
};

const LAST_KEY = 'corvane-picker-folders';
const LAST_MAX = 50;

export function pagePicker() {
  return hostDialogs() === 'page';
}

// `op` is the dialog's bridge operation (SelectDirectory, SelectFile, SelectVideoFile,
// SelectSubtitleFile, SelectSaveFile). `field` names what the choice is for, so the
// picker opens again where the user last chose for it. Resolves with the chosen path,
// or '' when nothing was chosen.
export function choosePath(op, { title = '', startIn = '', name = '', field = '' } = {}) {
  if (!pagePicker()) {
    return op === 'SelectSaveFile' ? call(op, title, name, startIn) : call(op, title, startIn);
  }
  const mode = op === 'SelectDirectory' ? 'folder' : op === 'SelectSaveFile' ? 'save' : 'file';
  return openPicker({ mode, title, startIn, name, filter: FILTERS[op] || null, memory: field || op + ':' + title });
}

// Shows a folder's contents, where the desktop would start its file manager.
export function showFolder(path, title = '打开文件夹') {
  return openPicker({ mode: 'view', title, startIn: path, name: '', filter: null, memory: '' });
}

// The picker's current folder while it is open, so that files dropped on it land there.
let openState = null;
export function pickerFolder() {
  return openState && openState.folder ? openState.folder : '';
}
export function refreshPicker(folder) {
  if (openState && openState.folder === folder) openState.reload();
}

// --- Paths ---

function separatorOf(path) {
  return path.includes('\\') && !path.includes('/') ? '\\' : '/';
}

export function joinPath(folder, name) {
  const sep = separatorOf(folder);
  return folder.endsWith(sep) ? folder + name : folder + sep + name;
}

function trimEnd(path) {
  const sep = separatorOf(path);
  let p = path;
  while (p.length > 1 && p.endsWith(sep) && !/^[A-Za-z]:\\$/.test(p)) p = p.slice(0, -1);
  return p;
}

export function parentOf(path) {
  const p = trimEnd(path);
  const cut = p.lastIndexOf(separatorOf(p));
  if (cut < 0) return '';
  if (cut === 0) return p.slice(0, 1);
  const parent = p.slice(0, cut);
  return /^[A-Za-z]:$/.test(parent) ? parent + '\\' : parent;
}

export function baseName(path) {
  const p = trimEnd(path);
  return p.slice(p.lastIndexOf(separatorOf(p)) + 1);
}

// The root that holds `path`, compared element by element (/media2 is not in /media).
function rootOf(path, roots) {
  const p = trimEnd(path);
  let best = '';
  for (const root of roots) {
    const r = trimEnd(root);
    const sep = separatorOf(r);
    const inside = p === r || p.startsWith(r.endsWith(sep) ? r : r + sep);
    if (inside && r.length > best.length) best = r;
  }
  return best;
}

// --- Texts ---

export function sizeText(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < 1048576) return (n / 1024).toFixed(1) + ' KB';
  if (n < 1073741824) return (n / 1048576).toFixed(1) + ' MB';
  return (n / 1073741824).toFixed(2) + ' GB';
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// `modified` as seconds (or milliseconds) since 1970, or a date text.
export function dateText(modified) {
  let d = null;
  if (typeof modified === 'number' && Number.isFinite(modified) && modified > 0) {
    d = new Date(modified > 1e11 ? modified : modified * 1000);
  } else if (typeof modified === 'string' && modified !== '') {
    const t = Date.parse(modified);
    if (!Number.isFinite(t)) return modified;
    d = new Date(t);
  }
  if (!d) return '';
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' + pad2(d.getHours()) + ':' +
    pad2(d.getMinutes());
}

// --- Memory of the last folder per field ---

function lastFolders() {
  const v = readStoredJSON(LAST_KEY);
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
}

// Kept per field, and under ANY_FIELD the last folder of all, for a field not yet used.
const ANY_FIELD = '*';
function rememberFolder(key, folder) {
  if (!key || !folder) return;
  const all = lastFolders();
  for (const k of [key, ANY_FIELD]) {
    delete all[k];
    all[k] = folder;
  }
  const keys = Object.keys(all);
  for (const k of keys.slice(0, Math.max(0, keys.length - LAST_MAX))) delete all[k];
  localStorage.setItem(LAST_KEY, JSON.stringify(all));
}

// --- Listing ---

function listFolder(path, patterns) {
  return quietCall('ListFolder', path, patterns).then((list) => {
    // A folder that cannot be read answers null (its reason is in the log).
    if (!Array.isArray(list)) throw new Error('无法读取此文件夹，详见日志');
    return list.filter((e) => e && typeof e === 'object').map((e) => ({
      name: escapeText(e.name),
      folder: e.kind === 'folder',
      size: e.size,
      modified: e.modified,
    }));
  });
}

let rootsCache = null;
function listRoots() {
  if (!rootsCache) {
    rootsCache = listFolder('', '').catch((err) => {
      rootsCache = null;
      throw err;
    });
  }
  return rootsCache;
}

// --- The picker ---

const ACTION_TEXT = { folder: '选择此文件夹', file: '打开', save: '保存', view: '关闭' };
const TYPE_AHEAD_MS = 800;
let pickerSeq = 0;

function openPicker(opts) {
  return new Promise((resolve) => {
    const seq = ++pickerSeq;
    holdModal();
    const before = document.activeElement;
    const st = {
      folder: '', roots: [], entries: [], active: -1, typed: '', typedAt: 0, loading: 0, rowHeight: 28,
      patterns: opts.filter ? opts.filter.patterns : '',
    };
    openState = st;

    const overlay = el('div', 'modal-overlay picker-overlay');
    const box = el('div', 'modal picker');
    box.id = 'pickerDialog';
    box.dataset.mode = opts.mode;
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const head = el('div', 'modal-title', opts.title || ACTION_TEXT[opts.mode]);
    head.id = 'pickerTitle';
    box.setAttribute('aria-labelledby', 'pickerTitle');

    const nav = el('div', 'picker-bar');
    const up = el('button', 'btn btn-secondary picker-up', '↑');
    up.type = 'button';
    up.id = 'pickerUp';
    up.title = '上一级';
    up.setAttribute('aria-label', '上一级');
    const crumbs = el('nav', 'picker-crumbs');
    crumbs.id = 'pickerCrumbs';
    crumbs.setAttribute('aria-label', '位置');
    nav.append(up, crumbs);

    let filterSelect = null;
    if (opts.filter) {
      filterSelect = el('select', 'picker-filter');
      filterSelect.id = 'pickerFilter';
      filterSelect.setAttribute('aria-label', '文件类型');
      const own = el('option', '', opts.filter.name + '（' + opts.filter.patterns.replace(/;/g, ' ') + '）');
      own.value = opts.filter.patterns;
      const all = el('option', '', '所有文件');
      all.value = '';
      filterSelect.append(own, all);
      nav.appendChild(filterSelect);
    }

    const list = el('div', 'picker-list');
    list.id = 'pickerList';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-labelledby', 'pickerTitle');
    list.tabIndex = 0;
    const rows = el('div', 'picker-rows');
    rows.setAttribute('role', 'presentation');
    list.appendChild(rows);
    const status = el('div', 'picker-status');
    status.id = 'pickerStatus';
    status.setAttribute('role', 'status');
    status.setAttribute('aria-live', 'polite');
    list.setAttribute('aria-describedby', 'pickerStatus');

    let nameInput = null;
    const parts = [head, nav, list, status];
    if (opts.mode === 'save') {
      const row = el('div', 'picker-name-row');
      const label = el('label', 'label', '文件名');
      label.htmlFor = 'pickerName';
      nameInput = el('input', 'grow');
      nameInput.type = 'text';
      nameInput.id = 'pickerName';
      nameInput.value = escapeText(opts.name);
      nameInput.autocomplete = 'off';
      nameInput.spellcheck = false;
      row.append(label, nameInput);
      parts.push(row);
    }
    const bar = el('div', 'modal-actions');
    const cancel = el('button', 'btn btn-secondary', '取消');
    cancel.type = 'button';
    cancel.id = 'pickerCancel';
    const ok = el('button', 'btn btn-primary', ACTION_TEXT[opts.mode]);
    ok.type = 'button';
    ok.id = 'pickerOk';
    if (opts.mode !== 'view') bar.appendChild(cancel);
    bar.appendChild(ok);
    parts.push(bar);
    box.append(...parts);
    overlay.appendChild(box);

    const isChoosable = (e) => (opts.mode === 'file' || opts.mode === 'save' ? true : e.folder);

    function setStatus(text, kind) {
      status.textContent = text;
      status.classList.toggle('error', kind === 'error');
    }

    function updateButtons() {
      const atRoots = st.folder === '';
      up.disabled = atRoots;
      if (opts.mode === 'folder') ok.disabled = atRoots;
      else if (opts.mode === 'file') ok.disabled = !(st.active >= 0 && !st.entries[st.active].folder);
      else if (opts.mode === 'save') ok.disabled = atRoots || nameInput.value.trim() === '';
    }

    function renderCrumbs() {
      crumbs.replaceChildren();
      const addCrumb = (text, path, current) => {
        if (crumbs.children.length > 0) crumbs.appendChild(el('span', 'picker-sep', '›'));
        const b = el('button', 'picker-crumb', text);
        b.type = 'button';
        b.dataset.path = path;
        b.title = path || '全部位置';
        if (current) b.setAttribute('aria-current', 'location');
        crumbs.appendChild(b);
      };
      addCrumb('全部位置', '', st.folder === '');
      if (st.folder === '') return;
      const root = rootOf(st.folder, st.roots) || st.folder;
      addCrumb(root, root, trimEnd(st.folder) === root);
      const rest = trimEnd(st.folder).slice(root.length).split(separatorOf(root)).filter(Boolean);
      let path = root;
      rest.forEach((part, i) => {
        path = joinPath(path, part);
        addCrumb(part, path, i === rest.length - 1);
      });
      crumbs.scrollLeft = crumbs.scrollWidth;
    }

    function entryPath(e) {
      return st.folder === '' ? e.name : joinPath(st.folder, e.name);
    }

    // Only the rows in and near view exist (a folder may hold many thousands of names);
    // a spacer of the full height keeps the scroll bar true. Rows have one fixed height,
    // read from a probe row, so a row's place is its index times that height.
    function makeRow(i) {
      const e = st.entries[i];
      const item = el('div', 'picker-item ' + (e.folder ? 'is-folder' : 'is-file'));
      item.id = 'pickerItem-' + i;
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', String(i === st.active));
      item.setAttribute('aria-setsize', String(st.entries.length));
      item.setAttribute('aria-posinset', String(i + 1));
      item.dataset.index = String(i);
      if (i === st.active) item.classList.add('active');
      if (!isChoosable(e) && !e.folder) item.setAttribute('aria-disabled', 'true');
      const icon = el('span', 'picker-icon', e.folder ? '📁' : '📄');
      icon.setAttribute('aria-hidden', 'true');
      const name = el('span', 'picker-name', e.name);
      name.title = e.name;
      const size = el('span', 'picker-size', e.folder ? '文件夹' : sizeText(e.size));
      const date = el('span', 'picker-date', st.folder === '' ? '' : dateText(e.modified));
      item.append(icon, name, size, date);
      item.style.top = i * st.rowHeight + 'px';
      return item;
    }

    function measureRow() {
      if (st.entries.length === 0) return;
      const probe = makeRow(0);
      probe.style.visibility = 'hidden';
      rows.appendChild(probe);
      st.rowHeight = probe.getBoundingClientRect().height || 28;
      probe.remove();
    }

    const SPARE_ROWS = 10;
    function drawRows() {
      const n = st.entries.length;
      rows.style.height = n * st.rowHeight + 'px';
      const first = Math.max(0, Math.floor(list.scrollTop / st.rowHeight) - SPARE_ROWS);
      const last = Math.min(n, Math.ceil((list.scrollTop + list.clientHeight) / st.rowHeight) + SPARE_ROWS);
      const keep = new Map();
      for (const item of Array.from(rows.children)) {
        const i = Number(item.dataset.index);
        if (i >= first && i < last && item.style.top === i * st.rowHeight + 'px') keep.set(i, item);
        else item.remove();
      }
      const frag = document.createDocumentFragment();
      for (let i = first; i < last; i++) if (!keep.has(i)) frag.appendChild(makeRow(i));
      rows.appendChild(frag);
    }

    function renderList(selectName) {
      st.active = -1;
      rows.replaceChildren();
      list.scrollTop = 0;
      list.removeAttribute('aria-activedescendant');
      measureRow();
      drawRows();
      const folders = st.entries.filter((e) => e.folder).length;
      const files = st.entries.length - folders;
      if (st.entries.length === 0) {
        setStatus(st.folder === '' ? '没有可用的位置' : '此文件夹为空' + (st.patterns ? '（或没有符合类型的文件）' : ''));
      } else if (st.folder === '') {
        setStatus('共 ' + folders + ' 个位置');
      } else {
        setStatus(folders + ' 个文件夹，' + files + ' 个文件');
      }
      if (selectName) {
        const i = st.entries.findIndex((e) => e.name === selectName);
        if (i >= 0) setActive(i);
      }
      updateButtons();
    }

    function rowOf(i) {
      return document.getElementById('pickerItem-' + i);
    }

    function setActive(i, scroll = true) {
      const old = rowOf(st.active);
      if (old) {
        old.classList.remove('active');
        old.setAttribute('aria-selected', 'false');
      }
      st.active = i;
      const e = st.entries[i];
      if (!e) {
        list.removeAttribute('aria-activedescendant');
        updateButtons();
        return;
      }
      if (scroll) {
        const top = i * st.rowHeight;
        if (top < list.scrollTop) list.scrollTop = top;
        else if (top + st.rowHeight > list.scrollTop + list.clientHeight) list.scrollTop = top + st.rowHeight - list.clientHeight;
      }
      drawRows();
      const item = rowOf(i);
      if (item) {
        item.classList.add('active');
        item.setAttribute('aria-selected', 'true');
        list.setAttribute('aria-activedescendant', item.id);
      }
      if (opts.mode === 'save' && !e.folder) nameInput.value = e.name;
      updateButtons();
    }

    // Lists `folder`; on failure keeps what was shown and says why.
    // `listed`: the folder's entries when they are at hand already.
    async function go(folder, selectName = '', listed = null) {
      const ticket = ++st.loading;
      box.setAttribute('aria-busy', 'true');
      setStatus('正在读取…');
      try {
        const entries = listed || (folder === '' ? await listRoots() : await listFolder(folder, st.patterns));
        if (ticket !== st.loading || openState !== st) return false;
        st.folder = folder;
        st.entries = entries;
        renderCrumbs();
        renderList(selectName);
        // The list that has the focus always has a current entry to announce.
        if (st.active < 0 && document.activeElement === list && entries.length > 0) setActive(0);
        return true;
      } catch (err) {
        if (ticket === st.loading) setStatus('无法打开 ' + (folder || '全部位置') + '：' + failureOf(err), 'error');
        return false;
      } finally {
        if (ticket === st.loading) box.removeAttribute('aria-busy');
      }
    }
    // The caller's path may name a folder or a file: its parent's listing says which, so
    // a file is never listed as if it were a folder. A file opens its folder with it selected.
    async function openAt(path) {
      const root = rootOf(path, st.roots);
      if (trimEnd(path) === root) return go(path);
      const parent = parentOf(path);
      const name = baseName(path);
      let entries;
      try {
        entries = await listFolder(parent, st.patterns);
      } catch (err) {
        return false;
      }
      if (openState !== st) return false;
      const hit = entries.find((e) => e.name === name);
      if (hit && hit.folder) return go(path);
      return go(parent, name, entries);
    }
    st.reload = () => go(st.folder, st.active >= 0 ? st.entries[st.active].name : '');

    function failureOf(err) {
      return err && typeof err === 'object' && 'message' in err ? escapeText(err.message) : escapeText(err);
    }

    function finish(value) {
      if (openState !== st) return;
      openState = null;
      if (value && opts.mode !== 'view') rememberFolder(opts.memory, st.folder);
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      releaseModal();
      if (before && typeof before.focus === 'function' && document.contains(before)) before.focus();
      resolve(value);
    }

    async function chooseFile(e) {
      const path = entryPath(e);
      if (opts.mode === 'save') {
        const sure = await confirmDialog('“' + e.name + '” 已存在，要替换它吗？', {
          title: '替换文件', confirmText: '替换', danger: true,
        });
        if (!sure) return;
      }
      finish(path);
    }

    async function accept() {
      if (opts.mode === 'view') return finish('');
      if (opts.mode === 'folder') {
        if (st.folder !== '') finish(st.folder);
        return;
      }
      if (opts.mode === 'file') {
        const e = st.entries[st.active];
        if (!e) return;
        if (e.folder) go(entryPath(e));
        else finish(entryPath(e));
        return;
      }
      // Saving: a name that is a folder opens it, a file's name asks before replacing.
      const name = nameInput.value.trim();
      if (!name || st.folder === '') return;
      if (/[\\/]/.test(name) || name === '.' || name === '..' || /[\u0000-\u001f]/.test(name)) {
        setStatus('文件名不能包含 / 或 \\', 'error');
        nameInput.focus();
        return;
      }
      const same = st.entries.find((e) => e.name === name);
      if (same && same.folder) {
        nameInput.value = escapeText(opts.name);
        go(entryPath(same));
        return;
      }
      if (same) return chooseFile(same);
      finish(joinPath(st.folder, name));
    }

    function activate(i) {
      const e = st.entries[i];
      if (!e) return;
      if (e.folder) go(entryPath(e));
      else if (opts.mode === 'file') finish(entryPath(e));
      else if (opts.mode === 'save') chooseFile(e);
    }

    function goUp() {
      if (st.folder === '') return;
      const root = rootOf(st.folder, st.roots);
      const here = trimEnd(st.folder);
      go(here === root || !root ? '' : parentOf(here), baseName(here));
    }

    // Letters typed within a moment of each other find the next name that starts with them.
    function typeAhead(ch) {
      const now = Date.now();
      st.typed = now - st.typedAt > TYPE_AHEAD_MS ? ch : st.typed + ch;
      st.typedAt = now;
      const want = st.typed.toLocaleLowerCase();
      const n = st.entries.length;
      if (n === 0) return;
      // A repeated single letter steps through the names with that letter.
      const repeat = st.typed.length > 1 && [...want].every((c) => c === want[0]);
      const needle = repeat ? want[0] : want;
      const from = st.typed.length === 1 || repeat ? st.active + 1 : Math.max(st.active, 0);
      for (let k = 0; k < n; k++) {
        const i = (from + k) % n;
        if (st.entries[i].name.toLocaleLowerCase().startsWith(needle)) {
          setActive(i);
          return;
        }
      }
    }

    function focusables() {
      return Array.from(box.querySelectorAll('button:not([disabled]), select, input, [tabindex="0"]'))
        .filter((n) => n.offsetParent !== null);
    }

    function onListKey(ev) {
      const n = st.entries.length;
      const page = Math.max(1, Math.floor(list.clientHeight / st.rowHeight) - 1);
      let next = -1;
      if (ev.key === 'ArrowDown') next = Math.min(st.active + 1, n - 1);
      else if (ev.key === 'ArrowUp') next = ev.altKey ? -2 : Math.max(st.active - 1, 0);
      else if (ev.key === 'Home') next = 0;
      else if (ev.key === 'End') next = n - 1;
      else if (ev.key === 'PageDown') next = Math.min(Math.max(st.active, 0) + page, n - 1);
      else if (ev.key === 'PageUp') next = Math.max(st.active - page, 0);
      else if (ev.key === 'Enter') {
        ev.preventDefault();
        if (st.active >= 0) activate(st.active);
        else accept();
        return;
      } else if (ev.key === 'Backspace') {
        ev.preventDefault();
        goUp();
        return;
      } else if (ev.key.length === 1 && !ev.ctrlKey && !ev.metaKey && !ev.altKey && (ev.key !== ' ' || Date.now() - st.typedAt <= TYPE_AHEAD_MS)) {
        ev.preventDefault();
        typeAhead(ev.key);
        return;
      } else {
        return;
      }
      ev.preventDefault();
      if (next === -2) goUp();
      else if (n > 0) setActive(next);
    }

    function onKey(ev) {
      // A question asked over the picker (replace a file?) takes the keys itself.
      if ($('modalDialog')) return;
      if (ev.key === 'Escape') {
        ev.preventDefault();
        ev.stopPropagation();
        finish('');
      } else if (ev.key === 'Tab') {
        const all = focusables();
        const i = all.indexOf(document.activeElement);
        const next = ev.shiftKey ? (i <= 0 ? all.length - 1 : i - 1) : (i + 1) % all.length;
        ev.preventDefault();
        all[next].focus();
      } else if (ev.target === list) {
        onListKey(ev);
      } else if (ev.target === nameInput && ev.key === 'Enter') {
        ev.preventDefault();
        accept();
      }
    }

    // A double click counts only when both of its clicks were on the row: the first tap
    // of a quick pair may have been on the button that opened the picker.
    let firstClick = -1;
    list.addEventListener('click', (ev) => {
      const item = ev.target.closest('.picker-item');
      if (!item) return;
      const i = Number(item.dataset.index);
      if (ev.detail <= 1) firstClick = i;
      const e = st.entries[i];
      if (e.folder) go(entryPath(e));
      else if (isChoosable(e)) setActive(i, false);
    });
    list.addEventListener('dblclick', (ev) => {
      const item = ev.target.closest('.picker-item.is-file');
      if (!item || opts.mode === 'folder' || opts.mode === 'view' || Number(item.dataset.index) !== firstClick) return;
      activate(firstClick);
    });
    list.addEventListener('scroll', drawRows);
    list.addEventListener('focus', () => {
      if (st.active < 0 && st.entries.length > 0) setActive(0);
    });
    crumbs.addEventListener('click', (ev) => {
      const b = ev.target.closest('.picker-crumb');
      if (b && b.getAttribute('aria-current') !== 'location') go(b.dataset.path);
    });
    up.addEventListener('click', goUp);
    cancel.addEventListener('click', () => finish(''));
    ok.addEventListener('click', accept);
    overlay.addEventListener('mousedown', (ev) => {
      if (ev.target === overlay) ev.preventDefault();
    });
    if (filterSelect) {
      filterSelect.addEventListener('change', () => {
        st.patterns = filterSelect.value;
        st.reload();
      });
    }
    if (nameInput) nameInput.addEventListener('input', updateButtons);

    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    updateButtons();
    (nameInput || list).focus();

    // Where to open: the field's last folder, else where the caller points (a folder, or
    // a file whose folder opens with it selected), else the last folder of any field,
    // else the list of locations.
    (async () => {
      try {
        st.roots = (await listRoots()).map((e) => e.name);
      } catch (err) {
        if (seq === pickerSeq) setStatus('无法列出可用的位置：' + failureOf(err), 'error');
        return;
      }
      const memory = lastFolders();
      const start = escapeText(opts.startIn);
      const tries = [];
      if (opts.memory && typeof memory[opts.memory] === 'string') tries.push([memory[opts.memory], go]);
      if (start) tries.push([start, openAt]);
      if (opts.memory && typeof memory[ANY_FIELD] === 'string') tries.push([memory[ANY_FIELD], go]);
      for (const [where, open] of tries) {
        if (!where || !rootOf(where, st.roots)) continue;
        if (await open(where)) return;
        if (openState !== st) return;
      }
      // With a single root there is nothing to choose between.
      await go(st.roots.length === 1 ? st.roots[0] : '');
    })();
  });
}

// 打开文件夹: the host's file manager, or this picker where the user's screen is elsewhere.
export function openFolder(path, title = '打开文件夹') {
  if (!path) return Promise.resolve('');
  return pagePicker() ? showFolder(path, title) : call('OpenDirectory', path);
}
