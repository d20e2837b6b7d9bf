// ---- view: window chooser ----
let winList = [];
let pickFilter = 'main';
let pickSel; // undefined: nothing selected; null: automatic; else a window number

function winLabel(w) {
  const app = String(w.app ?? '');
  const title = String(w.title ?? '');
  return title && title !== app ? `${app} — ${title}` : app;
}

// The list's images go into the page only as inline images, never as addresses to fetch.
function dataImage(cls, url) {
  if (typeof url !== 'string' || !url.startsWith('data:image/')) return null;
  const img = el('img', cls);
  img.alt = '';
  img.src = url;
  return img;
}

function winCard(w) {
  const id = w ? w.id : null;
  const card = el('button', w ? 'win' : 'win auto');
  if (pickSel === id) card.classList.add('sel');
  const shot = el('div', 'shot');
  const cap = el('div', 'cap');
  let sub = t('pick_auto_s');
  if (!w) {
    shot.append(el('span', 'ph', '✨'));
    cap.append(el('span', 't', t('pick_auto')));
  } else {
    shot.append(dataImage('th', w.thumb) || dataImage('ic-big', w.icon) || el('span', 'ph', '▭'));
    if (w.suggested) shot.append(el('span', 'badge', t('looks_like')));
    if (!w.on_screen) shot.append(el('span', 'hid', t('pick_hidden')));
    const icon = dataImage('', w.icon);
    if (icon) cap.append(icon);
    cap.append(el('span', 't', String(w.app ?? '')));
    sub = w.title && w.title !== w.app ? String(w.title) : '';
  }
  card.append(shot, cap);
  if (sub) card.append(el('div', 'sub', sub));
  card.addEventListener('click', () => {
    pickSel = id;
    renderWindows();
  });
  card.addEventListener('dblclick', () => {
    pickSel = id;
    confirmPick();
  });
  return card;
}

function renderWindows() {
  const grid = $('grid');
  grid.replaceChildren(winCard(null));
  const shown = pickFilter === 'all' ? winList : winList.filter((w) => w.on_screen || w.suggested);
  for (const w of shown) grid.append(winCard(w));
  if (winList.length === 0) grid.append(el('div', 'pick-empty', t('pick_none')));
  const found = winList.find((w) => w.id === pickSel);
  $('pick-sel').textContent = pickSel === null ? t('pick_auto') : found ? winLabel(found) : '';
  $('pick-ok').disabled = pickSel === undefined;
}

function noAccess() {
  const box = el('div', 'pick-empty');
  const button = el('button', 'btn sm', t('pick_perm_btn'));
  button.addEventListener('click', () => invoke('screen_access', { openSettings: true }).catch(() => {}));
  const row = el('div');
  row.style.marginTop = '12px';
  row.append(button);
  box.append(el('div', null, t('pick_noaccess')), row);
  return box;
}

async function loadWindows() {
  $('grid').replaceChildren(el('div', 'pick-empty', t('pick_loading')));
  let got;
  try {
    got = await invoke('list_windows');
  } catch (_) {
    // Whatever failed, the way out is the same: screen access, then a restart.
    winList = [];
    $('grid').replaceChildren(noAccess());
    return;
  }
  winList = list(got);
  if (pickSel !== null && pickSel !== undefined && !winList.some((w) => w.id === pickSel)) pickSel = undefined;
  renderWindows();
}

async function confirmPick() {
  if (pickSel === undefined) return;
  const choice = pickSel;
  const found = choice === null ? undefined : winList.find((w) => w.id === choice);
  try {
    await invoke('choose_window', { windowId: choice });
  } catch (_) {
    return; // the chooser stays open as it was
  }
  chosenLabel = found ? winLabel(found) : null;
  show('picker', false);
  poll();
}

function showPickTab() {
  for (const b of document.querySelectorAll('#picker [data-pf]')) b.classList.toggle('on', b.dataset.pf === pickFilter);
}

function openPicker() {
  const id = rec.window_id;
  pickSel = id === null || id === undefined ? null : id;
  pickFilter = 'main';
  showPickTab();
  show('picker', true);
  loadWindows();
}

function wirePicker() {
  const modal = $('picker');
  $('pick').addEventListener('click', openPicker);
  for (const b of modal.querySelectorAll('[data-pf]')) {
    b.addEventListener('click', () => {
      pickFilter = b.dataset.pf;
      showPickTab();
      renderWindows();
    });
  }
  $('refresh-win').addEventListener('click', loadWindows);
  $('pick-ok').addEventListener('click', confirmPick);
  wireModal('picker', 'pick-close', 'pick-cancel');
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || modal.classList.contains('hidden')) return;
    e.preventDefault();
    confirmPick();
  });
}
