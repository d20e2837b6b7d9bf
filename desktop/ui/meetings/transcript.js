// ---- transcript sub-view: pages of 150 segments, search with marks, jumps to a moment ----
let tx = null; // {id, segs, total}: the open meeting's segments loaded so far; total null before the first page
let txQuery = ''; // the search text; kept across meetings, cleared by a jump
let flashAt = null; // seconds: the moment the next drawing shows and lights up
let txTimer = null;

const newTx = (id) => ({ id, segs: [], total: null });

// One more page into the cache c. Gives false when nothing more came. Drawings can overlap, so a reply
// whose offset another load has already filled is dropped rather than appended twice.
async function loadTxPage(c) {
  if (c.total !== null && c.segs.length >= c.total) return false;
  const offset = c.segs.length;
  const page = await invoke('meeting_transcript', { id: c.id, offset });
  const segs = list(page && page.segments);
  if (c.segs.length !== offset) return true;
  const total = Number(page && page.total);
  c.total = Number.isFinite(total) ? total : null;
  c.segs.push(...segs);
  return segs.length > 0;
}

// A page with no segments ends it, whatever total the server reported.
async function loadAllTx(c) {
  while (await loadTxPage(c)) { /* next page */ }
}

// Where each code unit of s.toLowerCase() comes from in s. Lower-casing can lengthen a character
// (İ gives i and a combining dot), so a hit in the lower-cased text is mapped back to whole characters of s.
function lowerWithOrigins(s) {
  const low = s.toLowerCase();
  const origin = [];
  let i = 0;
  for (const ch of s) {
    for (let k = ch.toLowerCase().length; k > 0; k--) origin.push(i);
    i += ch.length;
  }
  if (origin.length !== low.length) return { low, origin: Array.from(low, (_, k) => Math.min(k, s.length - 1)) };
  return { low, origin };
}

// Fills box with s, each hit of the lower-cased query wrapped in a mark; gives the number of hits.
function markHits(box, s, query) {
  const { low, origin } = lowerWithOrigins(s);
  let done = 0;
  let hits = 0;
  for (let at = low.indexOf(query); at !== -1; at = low.indexOf(query, at + query.length)) {
    hits++;
    const last = origin[at + query.length - 1];
    const end = last + (s.codePointAt(last) > 0xffff ? 2 : 1);
    const start = Math.max(origin[at], done);
    if (start >= end) continue;
    if (start > done) box.append(s.slice(done, start));
    box.append(el('mark', '', s.slice(start, end)));
    done = end;
  }
  if (done < s.length) box.append(s.slice(done));
  return hits;
}

function txLine(seg, query) {
  const line = el('div', 'line');
  line.append(el('span', 't', mmss(Number(seg.start) || 0)));
  const main = el('div');
  const speaker = el('span', 'sp', seg.speaker ?? '');
  speaker.style.color = colorOf(seg.speaker);
  speaker.title = t('p_rename');
  speaker.addEventListener('click', () => renameSpeaker(seg.speaker, seg.speaker));
  const text = el('div', 'tx');
  const said = String(seg.text ?? '');
  const hits = query ? markHits(text, said, query) : 0;
  if (!query) text.textContent = said;
  main.append(speaker, text);
  line.append(main);
  return { line, hits };
}

async function drawTx(c, box, count) {
  const query = txQuery.trim().toLowerCase();
  const moment = flashAt;
  if (query || moment !== null) {
    try {
      await loadAllTx(c);
    } catch (e) {
      err(e);
    }
  }
  box.replaceChildren();
  flashAt = null;
  if (!c.segs.length) {
    box.append(el('div', 'empty', t('tx_none')));
    count.textContent = '';
    return;
  }
  let hits = 0;
  let firstHit = null;
  let target = null;
  for (const seg of c.segs) {
    const { line, hits: n } = txLine(seg, query);
    hits += n;
    if (n && !firstHit) firstHit = line;
    if (moment !== null && !target && Number(seg.end) >= moment) target = line;
    box.append(line);
  }
  const more = c.total !== null && c.total > c.segs.length;
  if (query) count.textContent = t('tx_found', hits);
  else count.textContent = more ? `${c.segs.length} / ${c.total}` : String(c.segs.length);
  if (!query && more) {
    const button = el('button', 'btn sm more', t('tx_more'));
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        await loadTxPage(c);
      } catch (e) {
        err(e);
      }
      drawTx(c, box, count);
    });
    box.append(button);
  }
  const shown = target || (query ? firstHit : null);
  if (shown) shown.scrollIntoView({ block: 'center' });
  if (target) {
    target.classList.add('flash');
    setTimeout(() => target.classList.remove('flash'), 2500);
  }
}

async function renderTranscript(body) {
  const tools = el('div', 'tx-tools');
  const input = el('input');
  input.type = 'search';
  input.placeholder = t('tx_search');
  input.value = txQuery;
  const count = el('span', 'tx-count');
  tools.append(input, count);
  const box = el('div');
  body.append(tools, box);
  let c = tx && tx.id === cur.id ? tx : null;
  input.addEventListener('input', () => {
    txQuery = input.value;
    clearTimeout(txTimer);
    txTimer = setTimeout(() => {
      if (c) drawTx(c, box, count);
    }, 250);
  });
  if (!c) {
    const fresh = newTx(cur.id);
    tx = fresh;
    box.append(el('div', 'empty', t('tx_loading')));
    try {
      await loadTxPage(fresh);
    } catch (e) {
      // Not a transcript without segments: the next drawing asks again.
      if (tx === fresh) tx = null;
      err(e);
      return;
    }
    c = fresh;
  }
  await drawTx(c, box, count);
}

// Shows the transcript at a moment (seconds); a moment that could not be read does nothing.
function jumpTo(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return;
  flashAt = seconds;
  txQuery = '';
  view = 'tx';
  renderMeeting();
}
