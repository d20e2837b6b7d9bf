// ---- view: meetings (list, meeting frame, result and participants, task rows and their done marks) ----
let meetings = [];
let topics = [];
let topicFilter = null; // the chosen topic chip's id; null for all meetings
let cur = null; // the open meeting: null, the placeholder {id, loading: true}, or the loaded record
let view = 'sum'; // the shown sub-view: "sum", "people" or "tx"

const FU_ORDER = { not_mentioned: 0, discussed: 1, changed: 2, closed: 3 };
const NO_SPEECH = 'В записи не нашлось речи';
const PENCIL = 'M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4';

// An inline stroke icon on a 24 × 24 grid, from [tag, attributes] shapes.
function svgIcon(...shapes) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  for (const [tag, attrs] of shapes) {
    const shape = document.createElementNS(ns, tag);
    for (const [k, v] of Object.entries(attrs)) shape.setAttribute(k, v);
    svg.append(shape);
  }
  return svg;
}

// ---- done marks: "done:" + meeting id + ":" + the item's position, shared with the tasks view ----
const doneKey = (meetingId, idx) => `done:${meetingId}:${idx}`;
const isDone = (meetingId, idx) => localStorage.getItem(doneKey(meetingId, idx)) === '1';

function setDone(meetingId, idx, done) {
  if (done) localStorage.setItem(doneKey(meetingId, idx), '1');
  else localStorage.removeItem(doneKey(meetingId, idx));
}

// The current UTC date, 2025-03-05; deadlines compare with it as text.
const today = () => new Date().toISOString().slice(0, 10);

// A task's deadline date as text, '' without one; overdue when it lies before now (a date like today()).
const dueOf = (task) => (task.due_date ? String(task.due_date) : '');
const overdue = (task, now) => dueOf(task) !== '' && dueOf(task) < now;

// ---- the list ----
async function loadMeetings() {
  let got;
  try {
    got = await invoke('meetings_list', { limit: 100 });
  } catch (_) {
    return; // the old list stays
  }
  let tps = [];
  try {
    tps = list(await invoke('topics'));
  } catch (_) { /* no chips */ }
  meetings = list(got);
  topics = tps;
  renderList();
}

function topicChip(value, text) {
  const chip = el('button', value === topicFilter ? 'on' : '', text);
  chip.addEventListener('click', () => {
    topicFilter = value;
    renderList();
  });
  return chip;
}

function matches(m, query) {
  if (topicFilter !== null && topicFilter !== m.series_id) return false;
  if (!query) return true;
  return [m.title, m.series_name, ...list(m.summary)].some((s) => String(s ?? '').toLowerCase().includes(query));
}

function renderList() {
  const chips = $('m-topics');
  chips.replaceChildren();
  if (topics.length) {
    chips.append(topicChip(null, t('all_topics')), ...topics.map((tp) => topicChip(tp.id, `${tp.name ?? ''} · ${tp.count ?? 0}`)));
  }
  const query = $('m-search').value.trim().toLowerCase();
  const kept = meetings.filter((m) => matches(m, query));
  const box = $('m-items');
  box.replaceChildren();
  if (!kept.length) {
    box.append(el('div', 'empty', t(meetings.length ? 't_empty_f' : 'no_meetings')));
    return;
  }
  for (const m of kept) box.append(meetingRow(m, () => openMeeting(m.id)));
}

// ---- one meeting ----
// Gives true once the meeting is drawn, false when its load failed (the loading line stays).
async function openMeeting(id) {
  cur = { id, loading: true };
  tx = null;
  view = 'sum';
  renderList();
  $('m-view').replaceChildren(el('div', 'empty', t('tx_loading')));
  let record;
  try {
    record = await invoke('meeting_detail', { id });
  } catch (e) {
    err(e);
    return false;
  }
  cur = record && typeof record === 'object' ? record : { id, result: null };
  renderMeeting();
  return true;
}

function waitText(m) {
  if (m.status === 'live') return t('wait_live');
  if (m.status === 'failed') return t(m.error === NO_SPEECH ? 'wait_empty' : 'wait_failed');
  return t('wait_proc');
}

function metaLine(m) {
  const meta = el('div', 'mv-meta');
  const start = fmtDate(m.started_at, { weekday: 'short', day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' });
  const length = `${Math.round((Number(m.duration_sec) || 0) / 60)} ${t('min')}`;
  meta.append(el('span', '', start ? `${start} · ${length}` : length));
  const pick = el('label', 'topic-pick');
  pick.id = 'mv-topic';
  const name = el('span');
  name.id = 'mv-topic-name';
  const sel = el('select');
  sel.id = 'mv-topic-sel';
  pick.append(name, sel);
  meta.append(pick);
  return meta;
}

function segSwitch() {
  const seg = el('div', 'seg');
  for (const [v, key] of [['sum', 'v_sum'], ['people', 'v_people'], ['tx', 'v_tx']]) {
    const b = el('button', v === view ? 'on' : '', t(key));
    b.addEventListener('click', () => {
      view = v;
      renderMeeting();
    });
    seg.append(b);
  }
  return seg;
}

function renderMeeting() {
  const box = $('m-view');
  if (!cur || cur.loading) {
    box.replaceChildren(el('div', 'empty', t('tx_loading')));
    return;
  }
  const m = cur;
  const r = m.result && typeof m.result === 'object' ? m.result : null;
  box.replaceChildren(el('h1', 'mv-title', m.title || (r && r.title) || t('untitled')));
  // In the document before the picker is filled: it finds its elements by id.
  box.append(metaLine(m));
  const topic = m.series_id !== null && m.series_id !== undefined ? { id: m.series_id, name: m.series_name } : null;
  fillTopic(topic, 'mv-topic-name', 'mv-topic-sel', m.id, async () => {
    await openMeeting(m.id);
    loadMeetings();
  });
  if (!r) {
    box.append(el('p', 'muted', waitText(m)));
    return;
  }
  box.append(actionBar(), segSwitch());
  const body = el('div');
  box.append(body);
  if (view === 'people') renderPeople(body, r);
  else if (view === 'tx') renderTranscript(body);
  else renderSummary(body, r);
}

// ---- result sub-view ----
function blk(title) {
  const b = el('div', 'blk');
  b.append(el('h4', 'eyebrow', title));
  return b;
}

function bullets(cls, items) {
  const ul = el('ul', cls);
  for (const s of items) ul.append(el('li', '', s));
  return ul;
}

function followRow(f) {
  const row = el('div', 'fu-row');
  const left = el('div');
  left.append(el('span', '', f.item ?? ''));
  if (f.note) left.append(el('small', '', f.note));
  // Only a known status becomes a class: a word of the service could collide with the page's own classes.
  const known = Object.hasOwn(FU_ORDER, f.status);
  row.append(left, el('span', known ? 'fst ' + f.status : 'fst', word('fu_st', f.status)));
  return row;
}

function renderSummary(body, r) {
  const add = (key, items, fill) => {
    if (!items.length) return;
    const b = blk(t(key));
    fill(b, items);
    body.append(b);
  };
  add('h_summary', list(r.summary), (b, items) => b.append(bullets('bul', items)));
  // Statuses outside the four known ones go last.
  const rank = (f) => (Object.hasOwn(FU_ORDER, f.status) ? FU_ORDER[f.status] : 4);
  // Rows sit in a box of their own, so the first has no rule above it.
  const rowsOf = (rowsList) => {
    const box = el('div');
    box.append(...rowsList);
    return box;
  };
  add('h_follow', list(r.follow_up).slice().sort((a, b) => rank(a) - rank(b)), (b, items) => b.append(rowsOf(items.map(followRow))));
  add('h_dec', list(r.decisions), (b, items) => b.append(bullets('bul dec', items)));
  add('h_tasks', list(r.action_items), (b, items) => b.append(rowsOf(items.map((a, i) => taskRow(cur.id, i, a, false)))));
  add('h_q', list(r.open_questions), (b, items) => b.append(bullets('bul q', items)));
}

// ---- task row, for the result (meeting form) and the tasks view (withSrc) ----
function dueEl(item) {
  const due = el('span', 'due', deadlineText(item));
  if (overdue(item, today())) due.classList.add('over');
  else if (!item.due_date && !item.due_text) due.classList.add('none');
  return due;
}

function taskRow(meetingId, idx, item, withSrc) {
  const done = isDone(meetingId, idx);
  const row = el('div', (withSrc ? 'trow' : 'task') + (done ? ' done' : ''));
  const box = el('button', 'cb', done ? '✓' : '');
  box.addEventListener('click', (e) => {
    e.stopPropagation();
    setDone(meetingId, idx, !isDone(meetingId, idx));
    if (withSrc) renderTasks();
    else renderMeeting();
    updateTaskCount();
  });
  const text = el('div', 'tt');
  text.append(el('b', '', item.owner || t('who')), ' — ' + (item.task ?? ''));
  if (item.verified === false) text.append(el('span', 'warnq', '  ⚠'));
  if (!withSrc && item.quote) {
    const quote = el('span', 'tq', `«${item.quote}» `);
    if (item.timestamp) {
      const ts = el('span', 'ts', item.timestamp);
      ts.addEventListener('click', () => jumpTo(tsSec(item.timestamp)));
      quote.append(ts);
    }
    text.append(quote);
  }
  if (withSrc) {
    const src = el('span', 'src');
    const link = el('a', '', t('t_from', item.meeting_title || t('untitled'), fmtDate(item.started_at)));
    link.addEventListener('click', () => {
      setTab('meetings');
      openMeeting(item.meeting_id);
    });
    src.append(link);
    text.append(src);
  }
  row.append(box, text, dueEl(item));
  return row;
}

// ---- participants sub-view ----
function personCard(p, r) {
  const color = colorOf(p.name);
  const card = el('div', 'person');
  const top = el('div', 'p-top');
  const av = el('span', 'av', initials(p.name));
  av.style.background = color;
  const share = Math.round((Number(p.talk_share) || 0) * 100);
  const minutes = Math.round((Number(p.talk_seconds) || 0) / 60);
  const who = el('div');
  who.append(el('b', '', p.name ?? ''), el('small', '', [p.role, `${share}% · ${minutes} ${t('min')}`].filter(Boolean).join(' · ')));
  const rename = el('button', 'icon-btn');
  rename.title = t('p_rename');
  rename.append(svgIcon(['path', { d: PENCIL }]));
  rename.addEventListener('click', () => renameSpeaker(list(p.speaker_labels)[0] || p.name, p.name));
  top.append(av, who, rename);
  const bar = el('div', 'share');
  const fill = el('i');
  fill.style.width = share + '%';
  fill.style.background = color;
  bar.append(fill);
  card.append(top, bar);
  const took = list(r.action_items).filter((a) => a.owner === p.name)
    .map((a) => (a.task ?? '') + (a.due_date ? ' — ' + fmtDue(a.due_date) : ''));
  for (const [key, items] of [['p_points', list(p.key_points)], ['p_concerns', list(p.concerns)],
    ['p_questions', list(p.questions)], ['p_tasks', took]]) {
    if (items.length) card.append(el('h5', 'eyebrow', t(key)), bullets('', items));
  }
  return card;
}

function renderPeople(body, r) {
  const grid = el('div', 'people');
  const silent = [];
  for (const p of list(r.participants)) {
    if (p.silent === true) silent.push(p.name ?? '');
    else grid.append(personCard(p, r));
  }
  body.append(grid);
  if (silent.length) body.append(el('p', 'silent', t('p_silent') + ' ' + silent.join(', ')));
}

// ---- renaming a speaker: the label throughout the meeting, then the shown name when it differs ----
async function renameSpeaker(label, name) {
  const answer = prompt(t('rename_prompt', name), name);
  if (!answer || answer.trim() === name) return;
  const id = cur.id;
  try {
    await invoke('rename_speaker', { id, from: label, to: answer });
    if (name !== label) await invoke('rename_speaker', { id, from: name, to: answer });
  } catch (e) {
    err(e);
    return;
  }
  tx = null;
  const shown = view;
  if (!(await openMeeting(id))) return;
  view = shown;
  renderMeeting();
  loadTasks(true);
}

function wireMeetings() {
  $('m-search').addEventListener('input', renderList);
}
