// ---- view: recording (recording card, meters, recent meetings) ----
// The recorder's state arrives only by polling; the clock runs on page time between polls.
const BARS = 16;
const QUIET = 0.15; // −44 dBFS on the core's scale
let base = 0;
let at = 0;
let lastState = 'idle';
const hist = { mic: new Array(BARS).fill(0), sys: new Array(BARS).fill(0) };

// A missing or malformed number from the core counts as 0.
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function meter(key, level, ok) {
  const live = rec.state === 'recording';
  const h = hist[key];
  h.push(live && ok ? level : 0);
  h.shift();
  const bars = $('bars-' + key);
  bars.classList.toggle('on', live && ok && level > QUIET);
  Array.from(bars.children).forEach((bar, i) => {
    bar.style.height = Math.max(12, Math.round(h[i] * 100)) + '%';
  });
  $('m-' + key).classList.toggle('off', live && !ok);
  let heard = '';
  if (live) heard = !ok ? t('lvl_off') : level > QUIET ? t('lvl_on') : t('lvl_quiet');
  $('m-' + key + '-s').textContent = heard;
}

function paintInfo(live) {
  const info = $('rec-info');
  let text = '';
  let cls = 'info';
  if (live) {
    const warnings = [];
    if (rec.system_ok !== true) warnings.push(t('warn_sys'));
    if (rec.mic_ok !== true) warnings.push(t('warn_mic'));
    if (warnings.length) {
      text = warnings.join(' ');
      cls = 'info warn';
    }
  } else if (rec.note) {
    const note = String(rec.note);
    text = lang === 'en' && Object.hasOwn(NOTES, note) ? NOTES[note] : note;
    if (note.startsWith('⚠')) cls = 'info warn';
    else if (note.startsWith('✓')) cls = 'info ok';
  }
  info.textContent = text;
  info.className = cls;
}

function paint() {
  const live = rec.state === 'recording';
  const processing = rec.state === 'processing';
  document.body.classList.toggle('live', live);
  show('tab-live', live);
  for (const id of ['rec-card', 'rec-btn', 'rec-chip']) $(id).classList.toggle('live', live);
  $('rec-btn').disabled = processing;
  $('rec-chip').textContent = t(live ? 'chip_live' : processing ? 'chip_proc' : 'chip_idle');
  $('rec-time').textContent = live ? hms(base + Math.floor((Date.now() - at) / 1000)) : '00:00:00';
  $('rec-hint').textContent = t(live ? 'hint_live' : processing ? 'hint_proc' : 'hint_idle');
  paintInfo(live);
  show('win-row', rec.can_pick_window === true);
  const id = rec.window_id;
  $('win-name').textContent = id === null || id === undefined ? t('win_auto') : chosenLabel ?? t('win_chosen');
}

// The lists that a finished meeting changes. After a recording ends they catch up three times, while the
// service prepares the result.
function refreshAfterRecording() {
  loadRecent();
  if (tab === 'meetings') loadMeetings();
  loadTasks(true);
}

async function poll() {
  try {
    const state = await invoke('recording_state');
    if (state && typeof state === 'object') {
      rec = state;
      base = num(state.seconds);
      at = Date.now();
    }
  } catch (_) { /* keep the last state on screen */ }
  meter('mic', num(rec.level_mic), rec.mic_ok !== false);
  meter('sys', num(rec.level_system), rec.system_ok !== false);
  paint();
  const state = rec.state;
  if (state !== lastState && state === 'idle') {
    fuHidden = false;
    loadFollowups();
    for (const ms of [3000, 45000, 90000]) setTimeout(refreshAfterRecording, ms);
  }
  if (state !== lastState && state === 'recording') {
    fuHidden = false;
    setTimeout(loadFollowups, 3000);
    setTimeout(loadFollowups, 35000);
  }
  lastState = state;
}

async function recordClick() {
  err();
  $('rec-btn').disabled = true;
  try {
    await invoke(rec.state === 'recording' ? 'stop_recording_cmd' : 'start_recording_cmd');
  } catch (e) {
    err(e);
  }
  await poll();
}

// One meeting of a list (recent meetings here, the meetings view too).
function meetingRow(m, onclick) {
  const row = el('button', 'mt');
  if (cur && cur.id === m.id) row.classList.add('sel');
  row.append(el('b', '', m.title || t('untitled')));
  const status = String(m.status ?? '');
  // Only a known status becomes a class: an unknown word could collide with the page's own classes.
  row.append(el('span', Object.hasOwn(L[lang].st, status) ? 'st ' + status : 'st', word('st', status)));
  const start = fmtDate(m.started_at, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  const length = `${Math.round((Number(m.duration_sec) || 0) / 60)} ${t('min')}`;
  row.append(el('small', '', start ? `${start} · ${length}` : length));
  if (list(m.summary)[0]) row.append(el('span', 'pv', String(m.summary[0])));
  const tags = el('span', 'tags');
  if (m.series_name) tags.append(el('span', 'tag', '📂 ' + m.series_name));
  if (m.tasks) tags.append(el('span', 'tag', '✓ ' + m.tasks));
  if (tags.childElementCount) row.append(tags);
  if (onclick) row.addEventListener('click', onclick);
  return row;
}

async function loadRecent() {
  if (!me) return;
  let recent;
  try {
    recent = list(await invoke('recent_meetings'));
  } catch (_) {
    return;
  }
  const box = $('recent');
  box.replaceChildren();
  if (recent.length === 0) {
    box.append(el('div', 'empty', t('no_meetings')));
    return;
  }
  for (const m of recent.slice(0, 6)) {
    box.append(meetingRow(m, () => {
      setTab('meetings');
      openMeeting(m.id);
    }));
  }
}

function wireRecording() {
  for (const key of ['mic', 'sys']) {
    for (let i = 0; i < BARS; i++) $('bars-' + key).append(el('i'));
  }
  $('rec-btn').addEventListener('click', recordClick);
  $('all-meetings').addEventListener('click', () => setTab('meetings'));
  setInterval(poll, 400);
  setInterval(() => {
    if (rec.state === 'recording') paint();
  }, 250);
  setInterval(loadRecent, 30000);
}
