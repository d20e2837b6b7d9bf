// ---- bridge: the page reaches the core only through these two calls ----
const bridge = window.__VORNIC__;
const invoke = (cmd, args) => bridge.invoke(cmd, args);
const listen = (event, handler) => bridge.listen(event, handler);

// ---- global state ----
let lang = 'ru';
let settings = null;
let me = null;
let rec = { state: 'idle' };
let chosenLabel = null;
let tab = 'rec';


const COLORS = ['#8fb3ff', '#f2a0c4', '#7fd6a8', '#c7a6ff', '#ff9d7a', '#7fd0e0'];

// ---- helpers for every view ----
const $ = (id) => document.getElementById(id);

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== null && text !== undefined) e.textContent = text;
  return e;
}

function t(key, ...args) {
  const v = L[lang][key];
  return typeof v === 'function' ? v(...args) : v;
}

// The word for key in the dictionary's table (statuses, kinds), or key itself when the table has none.
function word(table, key) {
  const words = L[lang][table];
  return Object.hasOwn(words, key) ? words[key] : String(key ?? '');
}

const loc = () => (lang === 'en' ? 'en-GB' : 'ru-RU');

let toastTimer = null;
function toast(message, bad) {
  const box = $('err');
  box.textContent = message || '';
  box.className = bad ? 'toast bad' : 'toast';
  clearTimeout(toastTimer);
  toastTimer = null;
  if (message) {
    toastTimer = setTimeout(() => {
      box.textContent = '';
      box.className = 'toast';
      toastTimer = null;
    }, 6000);
  }
}

function err(error) {
  toast(error === undefined || error === null || error === '' ? '' : String(error), true);
}

function colorOf(name) {
  if (!name) return '#8c887c';
  if (settings && name === settings.user_name) return '#f5c46b';
  let h = 0;
  for (const ch of name) h = (h * 31 + ch.charCodeAt(0)) % 4294967296;
  return COLORS[h % 6];
}

function initials(name) {
  const words = String(name || '?').split(/\s+/).filter(Boolean).slice(0, 2);
  return words.map((w) => w[0]).join('').toUpperCase();
}

// A date the service sent, or nothing when it cannot be read: one bad row must not break a list.
function fmtDate(instant, options) {
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(loc(), options || { day: 'numeric', month: 'short' }).format(date);
}

function fmtDue(value) {
  const m = typeof value === 'string' && /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return value;
  // Noon keeps the calendar day whatever the time zone.
  const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
  return new Intl.DateTimeFormat(loc(), { day: 'numeric', month: 'short' }).format(day);
}

const pad2 = (n) => String(n).padStart(2, '0');

function hms(s) {
  return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map(pad2).join(':');
}

function mmss(s) {
  s = Math.floor(s);
  const h = Math.floor(s / 3600), m = pad2(Math.floor(s / 60) % 60), sec = pad2(s % 60);
  return h ? `${h}:${m}:${sec}` : `${m}:${sec}`;
}

function tsSec(text) {
  const p = String(text ?? '').split(':').map((x) => (x === '' ? 0 : Number(x)));
  if (p.length === 3) return p[0] * 3600 + p[1] * 60 + p[2];
  if (p.length === 2) return p[0] * 60 + p[1];
  return null;
}

// A list field of a record; absent or null is empty.
const list = (v) => (Array.isArray(v) ? v : []);

const show = (id, on) => $(id).classList.toggle('hidden', !on);

// ---- language ----
function applyLang() {
  document.documentElement.lang = lang;
  const dict = L[lang];
  for (const e of document.querySelectorAll('[data-t]')) {
    const v = dict[e.dataset.t];
    if (typeof v === 'string') e.textContent = v;
  }
  for (const e of document.querySelectorAll('[data-ph]')) e.placeholder = t(e.dataset.ph);
  for (const f of document.querySelectorAll('.flag')) f.classList.toggle('on', f.dataset.lang === lang);
  $('open-settings').title = t('settings');
  if (me) fillAccount();
  paint();
  loadRecent();
  if (rec.state === 'recording') loadFollowups();
  if (tab === 'meetings') {
    renderList();
    if (cur) renderMeeting();
  }
  if (tab === 'tasks') renderTasks();
}

function wireFlags() {
  for (const f of document.querySelectorAll('.flag')) {
    f.addEventListener('click', () => {
      lang = f.dataset.lang;
      applyLang();
      invoke('set_ui_lang', { lang }).catch(() => {});
    });
  }
}

// ---- tabs ----
function setTab(name) {
  tab = name;
  for (const b of document.querySelectorAll('.tab')) b.classList.toggle('on', b.dataset.tab === name);
  for (const p of ['rec', 'meetings', 'tasks']) show('pane-' + p, p === name);
  if (name === 'meetings') loadMeetings();
  if (name === 'tasks') loadTasks(false);
}

function wireTabs() {
  for (const b of document.querySelectorAll('.tab')) b.addEventListener('click', () => setTab(b.dataset.tab));
}

// ---- model banner ----
function banner(text, percentage) {
  show('model-banner', !!text);
  $('model-text').textContent = text || '';
  $('model-prog').style.width = (percentage || 0) + '%';
  $('model-prog').parentElement.classList.toggle('hidden', percentage === null || percentage === undefined);
}

function wireModelEvents() {
  listen('model-progress', (e) => {
    const [done, total] = (e && e.payload) || [];
    const p = total > 0 ? Math.floor((100 * done) / total) : 0;
    banner(t('model_dl', p), p);
  });
  listen('model-ready', () => banner(''));
  listen('model-error', () => banner(t('model_err')));
}

// ---- start-up: which view the window shows ----
function fillForm() {
  $('name').value = (settings && settings.user_name) ?? '';
  $('server').value = (settings && settings.server_url) ?? '';
  $('model').value = (settings && settings.model_path) ?? '';
  $('keep').checked = !!(settings && settings.keep_audio);
}

async function refresh() {
  settings = await invoke('get_settings');
  lang = settings && settings.ui_lang === 'en' ? 'en' : 'ru';
  fillForm();
  // The first account check may wait on a keyring prompt; the hint explains the wait.
  const hint = setTimeout(() => show('boot-hint', true), 5000);
  let who;
  try {
    who = await invoke('me');
  } catch (_) {
    // Offline: keep the main view (recording works) and retry until the server answers.
    clearTimeout(hint);
    const first = $('main-view').classList.contains('hidden');
    show('boot-view', false);
    show('login-view', false);
    show('main-view', true);
    show('tabs', true);
    show('open-settings', true);
    if (first) {
      applyLang();
      toast(t('boot_net'), true);
    }
    setTimeout(refresh, 5000);
    return;
  }
  clearTimeout(hint);
  show('boot-view', false);
  me = who ?? null;
  const signedIn = me !== null;
  show('login-view', !signedIn);
  show('main-view', signedIn);
  show('tabs', signedIn);
  show('open-settings', signedIn);
  applyLang();
  if (signedIn) {
    fillAccount();
    loadChats();
    loadTasks(true);
  }
}

async function openReady() {
  let id = null;
  try {
    id = await invoke('take_ready');
  } catch (_) {
    id = null;
  }
  if (id && me) {
    setTab('meetings');
    openMeeting(id);
  }
}

function wireReady() {
  listen('summary-ready', () => {
    refreshAfterRecording();
    openReady();
  });
  window.addEventListener('focus', () => openReady());
}

// A dialog that its close buttons and a click on its backdrop hide.
function wireModal(id, ...closeIds) {
  const modal = $(id);
  for (const b of closeIds) $(b).addEventListener('click', () => show(id, false));
  modal.addEventListener('click', (e) => {
    if (e.target === modal) show(id, false);
  });
}

function closeModals() {
  for (const m of document.querySelectorAll('.modal')) m.classList.add('hidden');
}

function wireKeys() {
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      closeModals();
      return;
    }
    // The physical F key counts too: with a Cyrillic layout the key reads 'а'.
    // Autofill sends key events without a key.
    const isF = String(e.key || '').toLowerCase() === 'f' || e.code === 'KeyF';
    if ((e.metaKey || e.ctrlKey) && isF && tab === 'meetings') {
      e.preventDefault();
      const q = document.querySelector('#pane-meetings .tx-tools input');
      const target = q && q.offsetParent !== null ? q : $('m-search');
      if (target) target.focus();
    }
  });
}
