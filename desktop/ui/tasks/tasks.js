// ---- view: tasks (the action items of all recent meetings, by deadline) ----
let tasks = [];
let tFilter = 'all'; // "all", "mine" or "over"

const WEEK_MS = 7 * 24 * 3600 * 1000;

// Loads the list when an account is known. A failure is never reported; a quiet load still recounts
// and redraws from the tasks held.
async function loadTasks(quiet) {
  if (!me) return;
  try {
    tasks = list(await invoke('all_tasks'));
  } catch (_) {
    if (!quiet) return;
  }
  updateTaskCount();
  if (tab === 'tasks') renderTasks();
}

// The first word of a name in lower case; a name that begins with white space gives an empty word.
const firstWord = (name) => String(name ?? '').split(/\s/)[0].toLowerCase();

function mine(task) {
  const names = [settings && settings.user_name, me && me.name].filter(Boolean).map(firstWord);
  const owner = firstWord(task.owner);
  return owner !== '' && names.includes(owner);
}

// Open overdue tasks, whatever the filter.
function updateTaskCount() {
  const now = today();
  const n = tasks.filter((x) => !isDone(x.meeting_id, x.idx) && overdue(x, now)).length;
  $('tasks-n').textContent = String(n);
  show('tasks-n', n > 0);
}

function taskGroup(cls, title, items) {
  const group = el('div', cls);
  const head = el('div', 'eyebrow');
  head.append(el('span', '', title), el('span', '', String(items.length)));
  group.append(head, ...items.map((x) => taskRow(x.meeting_id, x.idx, x, true)));
  return group;
}

function renderTasks() {
  const box = $('t-list');
  box.replaceChildren();
  for (const b of $('t-filter').querySelectorAll('button')) b.classList.toggle('on', b.dataset.f === tFilter);
  if (!tasks.length) {
    box.append(el('div', 'empty', t('t_empty')));
    return;
  }
  const now = today();
  const week = new Date(Date.now() + WEEK_MS).toISOString().slice(0, 10);
  const keep = { mine, over: (x) => overdue(x, now) }[tFilter] || (() => true);
  const kept = tasks.filter(keep);
  const open = kept.filter((x) => !isDone(x.meeting_id, x.idx));
  const done = kept.filter((x) => isDone(x.meeting_id, x.idx));
  const groups = [
    ['over', 'g_over', (x) => overdue(x, now)],
    ['week', 'g_week', (x) => dueOf(x) !== '' && dueOf(x) >= now && dueOf(x) <= week],
    ['later', 'g_later', (x) => dueOf(x) > week],
    ['none', 'g_none', (x) => dueOf(x) === ''],
  ];
  const byDue = (a, b) => (dueOf(a) < dueOf(b) ? -1 : dueOf(a) > dueOf(b) ? 1 : 0);
  for (const [key, title, test] of groups) {
    const items = open.filter(test).sort(byDue);
    if (items.length) box.append(taskGroup('grp ' + key, t(title), items));
  }
  if (done.length) {
    const fold = el('details', 'done-grp');
    fold.append(el('summary', '', t('g_done', done.length)), ...done.map((x) => taskRow(x.meeting_id, x.idx, x, true)));
    box.append(fold);
  }
  if (!open.length && !done.length) box.append(el('div', 'empty', t('t_empty_f')));
}

function wireTasks() {
  for (const b of $('t-filter').querySelectorAll('button')) {
    b.addEventListener('click', () => {
      tFilter = b.dataset.f;
      renderTasks();
    });
  }
  setInterval(() => loadTasks(true), 120000);
}
