// ---- the meeting's action bar: copy, save .md, send to a chat, open on the web ----
const ICONS = {
  copy: [['rect', { x: 9, y: 9, width: 12, height: 12, rx: 2 }], ['path', { d: 'M5 15V5a2 2 0 0 1 2-2h10' }]],
  save: [['path', { d: 'M12 3v12m0 0l-4-4m4 4l4-4M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2' }]],
  share: [['path', { d: 'M21 4L3 11l6 2 2 6 3-4 5 4z' }]],
  web: [['path', { d: 'M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5' }]],
};

function deadlineText(a) {
  if (a.due_date) return fmtDue(a.due_date);
  return a.due_text || t('no_due');
}

// The result's sections as plain text, without its title; in the page's current language.
function plainSections(r) {
  const lines = [];
  const section = (key, items, line) => {
    if (items.length) lines.push(t(key), ...items.map(line), '');
  };
  section('h_summary', list(r.summary), (s) => '• ' + s);
  section('h_follow', list(r.follow_up), (f) => `• ${f.item ?? ''} (${word('fu_st', f.status)})` + (f.note ? ' — ' + f.note : ''));
  section('h_dec', list(r.decisions), (s) => '✔ ' + s);
  section('h_tasks', list(r.action_items), (a) => `— ${a.owner || t('who')} — ${a.task ?? ''} — ${deadlineText(a)}`);
  section('h_q', list(r.open_questions), (s) => '? ' + s);
  return lines.join('\n').trim();
}

// The plain-text form of a result: its title, an empty line, then the sections; trimmed at both ends.
function plainSummary(r) {
  return `${r.title || ''}\n\n${plainSections(r)}`.trim();
}

// The document's copy command on a temporary text area: for a web view that refuses the clipboard interface.
function copyByCommand(text) {
  const area = el('textarea');
  area.value = text;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy') === true;
  } catch (_) {
    ok = false;
  }
  area.remove();
  return ok;
}

async function copySummary() {
  const text = plainSummary(cur.result);
  let ok = true;
  try {
    await navigator.clipboard.writeText(text);
  } catch (_) {
    ok = copyByCommand(text);
  }
  if (ok) toast(t('copied'));
  else err(t('copy_failed'));
}

function mdTranscript(segs) {
  if (!segs.length) return [];
  return ['', '## ' + t('v_tx'), '', ...segs.map((s) => `**[${mmss(Number(s.start) || 0)}] ${s.speaker ?? ''}:** ${s.text ?? ''}  `)];
}

// The Markdown file: "# " and the title, two empty lines, the sections, then the whole transcript.
async function saveMd() {
  const m = cur;
  const r = m.result;
  if (!tx || tx.id !== m.id) tx = newTx(m.id);
  const c = tx;
  try {
    await loadAllTx(c);
  } catch (_) { /* written with the segments loaded so far */ }
  // Without a title the heading takes the untitled word and the sections stay whole.
  const sections = plainSections(r);
  const lines = ['# ' + (r.title || t('untitled')), '', ...(sections ? ['', sections] : []), ...mdTranscript(c.segs)];
  try {
    const path = await invoke('save_text', { name: r.title || 'meeting', content: lines.join('\n') + '\n' });
    toast(t('saved_to', path));
  } catch (e) {
    err(e);
  }
}

async function shareMenu(bar, button) {
  const open = bar.querySelector('.menu');
  if (open) {
    open.remove();
    return;
  }
  const id = cur.id;
  let chats = [];
  try {
    chats = list(await invoke('chats'));
  } catch (_) { /* shown as no chats */ }
  if (bar.querySelector('.menu')) return; // a second click opened one meanwhile
  const menu = el('div', 'menu');
  menu.style.left = button.offsetLeft + 'px';
  const watch = (e) => {
    if (!menu.contains(e.target)) close();
  };
  const close = () => {
    menu.remove();
    document.removeEventListener('click', watch);
  };
  if (!chats.length) menu.append(el('div', 'muted', t('share_none')));
  for (const chat of chats) {
    const b = el('button', '', chat.title ?? '');
    b.addEventListener('click', async () => {
      close();
      try {
        await invoke('share_meeting', { id, chatIds: [chat.id] });
        toast(t('shared', chat.title ?? ''));
      } catch (e) {
        err(e);
      }
    });
    menu.append(b);
  }
  bar.append(menu);
  // From the next turn, so that the click that opened the menu does not close it.
  setTimeout(() => document.addEventListener('click', watch), 0);
}

function actionButton(key, icon, onclick) {
  const b = el('button', 'btn sm');
  b.append(svgIcon(...ICONS[icon]), el('span', '', t(key)));
  b.addEventListener('click', onclick);
  return b;
}

function actionBar() {
  const bar = el('div', 'mv-actions');
  const share = actionButton('a_share', 'share', () => shareMenu(bar, share));
  const url = cur.web_url ?? '';
  bar.append(actionButton('a_copy', 'copy', copySummary), actionButton('a_save', 'save', saveMd), share,
    actionButton('a_web', 'web', () => invoke('open_url', { url }).catch(() => {})));
  return bar;
}
