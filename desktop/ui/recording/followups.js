// ---- follow-ups of the meeting this recording continues, and the topic picker ----
let fuHidden = false; // the user unlinked the previous meeting: no box until the state changes

const KIND_ORDER = { task: 0, question: 1, decision: 2 };

function followupRow(item) {
  const row = el('div', 'fu');
  const done = item.discussed === true;
  if (item.kind === 'question') row.classList.add('q');
  if (done) row.classList.add('done');
  row.append(el('span', 'mark', done ? '✓' : item.kind === 'question' ? '?' : ''));
  const body = el('div');
  body.append(el('b', '', (item.owner ? item.owner + ' — ' : '') + (item.text ?? '')));
  const parts = [
    word('fu_kind', item.kind),
    item.due ? t('fu_due') + ' ' + fmtDue(item.due) : '',
    done ? t('fu_said') : '',
  ];
  body.append(el('small', '', parts.filter(Boolean).join(' · ')));
  row.append(body);
  return row;
}

function renderFollowups(f) {
  $('fu-prev').textContent = t('fu_prev', f.previous.title || t('untitled'), fmtDate(f.previous.started_at));
  const rank = (it) => (it.discussed === true ? 4 : 0) + (Object.hasOwn(KIND_ORDER, it.kind) ? KIND_ORDER[it.kind] : 3);
  const sorted = f.items.slice().sort((a, b) => rank(a) - rank(b));
  // Decisions stand as they are; only tasks and questions wait to be brought up.
  const left = f.items.filter((it) => it.discussed !== true && it.kind !== 'decision').length;
  const count = $('fu-left');
  count.textContent = t('fu_left', left);
  count.className = left === 0 ? 'fu-left done' : 'fu-left';
  $('fu-list').replaceChildren(...sorted.map(followupRow));
}

async function loadFollowups() {
  let f = { previous: null, items: [] };
  if (rec.state === 'recording') {
    try {
      const got = await invoke('followups');
      if (got && typeof got === 'object') f = got;
    } catch (_) { /* shown as a recording without a previous meeting */ }
  }
  // Judged after the answer: a recording that ended meanwhile shows no box.
  const live = rec.state === 'recording';
  const items = list(f.items);
  const box = live && !fuHidden && !!f.previous && items.length > 0;
  // Only the pill on screen is filled: the box has one of its own and hides the card's.
  if (live) {
    const pill = box ? 'fu-topic' : 'rec-topic';
    fillTopic(f.series, pill + '-name', pill + '-sel', null, loadFollowups);
  }
  show('rec-topic', live && !box);
  show('fu-box', box);
  show('recent-box', !box);
  if (box) renderFollowups({ previous: f.previous, items });
}

function topicOption(value, text, selected) {
  const o = el('option', null, text);
  o.value = value;
  o.selected = selected;
  return o;
}

// The topic pill of the running recording (meetingId null) or of one meeting.
async function fillTopic(current, nameId, selId, meetingId, after) {
  const has = current !== null && current !== undefined;
  $(nameId).textContent = has ? t('topic', current.name) : t('topic_none');
  let known = [];
  try {
    known = list(await invoke('topics'));
  } catch (_) { /* only the two fixed entries */ }
  const sel = $(selId);
  sel.replaceChildren(
    ...known.map((tp) => topicOption(String(tp.id), tp.name ?? '', has && String(tp.id) === String(current.id))),
    topicOption('__new', t('topic_new'), false),
    topicOption('__none', t('topic_clear'), !has),
  );
  let shown = sel.value;
  sel.onchange = async () => {
    // A pick of the entry already shown is no change.
    if (sel.value === shown) return;
    shown = sel.value;
    err();
    let args = null;
    if (shown === '__new') {
      const name = prompt(t('topic_prompt'));
      if (name) args = { seriesId: null, newName: name, meetingId };
    } else if (shown === '__none') {
      args = { seriesId: null, newName: null, meetingId };
    } else {
      args = { seriesId: shown, newName: null, meetingId };
    }
    if (args) {
      try {
        await invoke('set_topic', args);
      } catch (e) {
        err(e);
      }
    }
    if (after) after();
  };
}

function unlinkPrevious() {
  fuHidden = true;
  loadFollowups();
  invoke('unlink_previous').catch(() => {});
}

function wireFollowups() {
  $('fu-unlink').addEventListener('click', unlinkPrevious);
  setInterval(() => {
    if (rec.state === 'recording') loadFollowups();
  }, 20000);
}
