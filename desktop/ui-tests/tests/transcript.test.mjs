// Transcript sub-view: pages and the "more" button, search with marks and count, jumps to a moment,
// renaming from a speaker, Control-F.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, calls, setReply, settled, advance, text, closeAll } from './harness.mjs';
import { DETAIL, meetingsPage, openM, answerPrompt, pages, segments } from './meetings-data.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The meeting m1 opened on its transcript.
async function txPage(transcript, extra = {}) {
  const page = await meetingsPage(browser, { meeting_transcript: transcript, ...extra });
  await openM(page);
  await page.click('.seg button:nth-child(3)');
  await settled(page);
  return page;
}

const state = (page) => page.evaluate(() => ({
  lines: document.querySelectorAll('.line').length,
  count: document.querySelector('.tx-count').textContent,
  more: document.querySelector('.more') ? document.querySelector('.more').textContent : null,
}));
const offsets = async (page) => (await calls(page, 'meeting_transcript')).map((a) => a.offset);
const type = async (page, q) => {
  await page.fill('.tx-tools input', q);
  await advance(page, 250);
};

test('pages: 150 lines with the more button, two clicks load all 320; a failing later page keeps what is held', async () => {
  const [p0, p1, p2] = pages(320);
  const page = await txPage([p0, { err: 'HTTP 502' }, p1, p2]);
  try {
    assert.deepEqual(await state(page), { lines: 150, count: '150 / 320', more: 'Показать дальше' });
    assert.deepEqual(await page.evaluate(() => {
      const l = document.querySelectorAll('.line')[1];
      return [l.querySelector('.t').textContent, l.querySelector('.sp').textContent, l.querySelector('.sp').title, l.querySelector('.tx').textContent];
    }), ['00:10', 'Аня', 'Переименовать', 'реплика 1']);
    await page.click('.more');
    await settled(page);
    assert.equal(await text(page, 'err'), 'HTTP 502');
    assert.deepEqual(await state(page), { lines: 150, count: '150 / 320', more: 'Показать дальше' });
    assert.equal(await page.evaluate(() => document.querySelector('.more').disabled), false);
    await page.click('.more');
    await settled(page);
    assert.deepEqual(await state(page), { lines: 300, count: '300 / 320', more: 'Показать дальше' });
    await page.click('.more');
    await settled(page);
    assert.deepEqual(await state(page), { lines: 320, count: '320', more: null });
    assert.deepEqual(await offsets(page), [0, 150, 150, 300]);
    // Switching sub-views keeps the cache: no reload.
    await page.click('.seg button:nth-child(1)');
    await page.click('.seg button:nth-child(3)');
    await settled(page);
    assert.deepEqual(await state(page), { lines: 320, count: '320', more: null });
    assert.equal((await offsets(page)).length, 4);
    assert.equal(await page.evaluate(() => document.querySelector('.line:last-of-type .t').textContent), '53:10');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('pages: an empty transcript, a failing first page, a server that reports more than it delivers', async () => {
  const page = await txPage({ ok: { total: 0, segments: [] } });
  try {
    assert.deepEqual(await state(page), { lines: 0, count: '', more: null });
    assert.equal(await page.evaluate(() => document.querySelector('.tx-tools').nextElementSibling.textContent), 'Расшифровки нет.');

    await setReply(page, 'meeting_transcript', { err: 'нет связи' });
    await openM(page);
    await page.click('.seg button:nth-child(3)');
    await settled(page);
    assert.equal(await text(page, 'err'), 'нет связи');
    assert.equal(await page.evaluate(() => document.querySelector('.tx-tools').nextElementSibling.textContent), 'Загружаю…');
    // Drawn again, the sub-view asks again instead of showing an empty transcript.
    await setReply(page, 'meeting_transcript', [{ ok: { total: 500, segments: segments(150) } }, { ok: { total: 500, segments: [] } }]);
    await page.click('.seg button:nth-child(1)');
    await page.click('.seg button:nth-child(3)');
    await settled(page);
    assert.deepEqual(await state(page), { lines: 150, count: '150 / 500', more: 'Показать дальше' });
    // A search loads on until a page comes back empty.
    await type(page, 'реплика');
    assert.deepEqual(await state(page), { lines: 150, count: 'найдено: 150', more: null });
    assert.deepEqual(await offsets(page), [0, 0, 0, 150]);
  } finally {
    await closeAll(page);
  }
});

test('search: loads the remaining pages, marks every hit, counts them and scrolls to the first', async () => {
  const make = (n, from) => segments(n, from).map((s, i) => ({ ...s, text: from + i === 200 ? 'Да, да — ДА' : s.text }));
  const page = await txPage(pages(320, make));
  try {
    await page.fill('.tx-tools input', 'да');
    await advance(page, 249);
    assert.deepEqual(await offsets(page), [0]);
    // Typing again within 250 ms starts the wait anew.
    await page.fill('.tx-tools input', ' ДА ');
    await advance(page, 249);
    assert.deepEqual(await offsets(page), [0]);
    await advance(page, 1);
    assert.deepEqual(await offsets(page), [0, 150, 300]);
    assert.deepEqual(await state(page), { lines: 320, count: 'найдено: 3', more: null });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.line mark')].map((m) => m.textContent)), ['Да', 'да', 'ДА']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.line')[200].querySelector('.tx').textContent), 'Да, да — ДА');
    assert.ok(await page.evaluate(() => $('m-view').scrollTop) > 0);
    // Nothing found: no scroll. Spaces only: no query, the plain count.
    await page.evaluate(() => { $('m-view').scrollTop = 0; });
    await type(page, 'нет такого');
    assert.deepEqual([await state(page), await page.evaluate(() => $('m-view').scrollTop)], [{ lines: 320, count: 'не найдено', more: null }, 0]);
    await type(page, '   ');
    assert.deepEqual(await state(page), { lines: 320, count: '320', more: null });
    assert.equal(await page.evaluate(() => document.querySelectorAll('mark').length), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('search marks exactly the matched characters, never overlapping, also where lower case is longer', async () => {
  const page = await txPage({ ok: { total: 0, segments: [] } });
  try {
    const cases = [
      ['Да, да', 'да', 2, '[Да], [да]'],
      ['aaaa', 'aa', 2, '[aa][aa]'],
      // İ lower-cases to two code units (i and a combining dot): the marks still cover "stan", not "tanb".
      ['İstanbul', 'stan', 1, 'İ[stan]bul'],
      ['Ещё İİ и ИИ', 'и', 3, 'Ещё İİ [и] [И][И]'],
      ['İi', 'i', 2, '[İ][i]'],
      ['😀Ab😀ab', 'ab', 2, '😀[Ab]😀[ab]'],
      ['нет', 'да', 0, 'нет'],
    ];
    const got = await page.evaluate((cs) => cs.map(([s, q]) => {
      const box = el('div');
      const n = markHits(box, s, q);
      return [n, [...box.childNodes].map((c) => (c.nodeName === 'MARK' ? `[${c.textContent}]` : c.textContent)).join('')];
    }), cases);
    assert.deepEqual(got, cases.map(([, , n, shown]) => [n, shown]));
  } finally {
    await closeAll(page);
  }
});

test('search text stays across meetings and applies at once', async () => {
  const page = await txPage(pages(3));
  try {
    await type(page, 'реплика 1');
    assert.equal((await state(page)).count, 'найдено: 1');
    await setReply(page, 'meeting_detail', { ok: { ...DETAIL, id: 'm2', title: 'Ретро' } });
    await setReply(page, 'meeting_transcript', { ok: { total: 2, segments: [{ speaker: 'Я', start: 1, end: 2, text: 'Реплика 1 и реплика 1' }, { speaker: 'Я', start: 3, end: 4, text: 'нет' }] } });
    await openM(page, 'm2');
    await page.click('.seg button:nth-child(3)');
    await settled(page);
    assert.equal(await page.evaluate(() => document.querySelector('.tx-tools input').value), 'реплика 1');
    assert.equal((await state(page)).count, 'найдено: 2');
    assert.deepEqual((await calls(page, 'meeting_transcript')).at(-1), { id: 'm2', offset: 0 });
  } finally {
    await closeAll(page);
  }
});

test('jump: a task timestamp 1:02:03 opens the transcript at the first segment ending then or later, lit for 2.5 s', async () => {
  // Segment 372 runs 3720–3728 s, the first to end at or after 3723 s.
  const page = await meetingsPage(browser, { meeting_transcript: pages(400) });
  try {
    await openM(page);
    await page.evaluate(() => { txQuery = 'старый поиск'; });
    await page.click('.task .ts');
    await settled(page);
    assert.equal(await page.evaluate(() => [view, txQuery, document.querySelector('.seg .on').textContent].join('|')), 'tx||Расшифровка');
    assert.deepEqual(await offsets(page), [0, 150, 300]);
    const lit = () => page.evaluate(() => [...document.querySelectorAll('.line')].flatMap((l, i) => (l.classList.contains('flash') ? [i] : [])));
    assert.deepEqual(await lit(), [372]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.line')[372].querySelector('.t').textContent), '1:02:00');
    assert.ok(await page.evaluate(() => $('m-view').scrollTop) > 0);
    assert.equal(await page.evaluate(() => document.querySelector('.tx-tools input').value), '');
    await advance(page, 2499);
    assert.deepEqual(await lit(), [372]);
    await advance(page, 1);
    assert.deepEqual(await lit(), []);

    // Beyond the last segment's end: no light, no scroll, and the search is still cleared.
    await page.click('.seg button:nth-child(1)');
    await page.evaluate(() => { txQuery = 'x'; $('m-view').scrollTop = 0; jumpTo(99999); });
    await settled(page);
    assert.deepEqual([await lit(), await page.evaluate(() => [txQuery, $('m-view').scrollTop])], [[], ['', 0]]);
    // A timestamp that cannot be read does nothing.
    await page.click('.seg button:nth-child(1)');
    await page.evaluate(() => { jumpTo(tsSec('a:10')); jumpTo(tsSec('45')); });
    assert.equal(await page.evaluate(() => view), 'sum');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('a speaker click renames that label; the meeting reopens and the transcript loads afresh', async () => {
  const page = await txPage([pages(2)[0], { ok: { total: 2, segments: [{ speaker: 'Ира', start: 0, end: 8, text: 'реплика 0' }, segments(2)[1]] } }]);
  try {
    await answerPrompt(page, 'Ира');
    await page.click('.line .sp');
    await settled(page);
    assert.deepEqual(await calls(page, 'rename_speaker'), [{ id: 'm1', from: 'Спикер 2', to: 'Ира' }]);
    assert.deepEqual(await offsets(page), [0, 0]);
    assert.equal(await page.evaluate(() => view + ' ' + document.querySelector('.line .sp').textContent), 'tx Ира');
  } finally {
    await closeAll(page);
  }
});

test('Control-F focuses the transcript search while it is shown, else the meetings search', async () => {
  const page = await txPage(pages(2));
  try {
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.parentElement.className), 'tx-tools');
    await page.click('.seg button:nth-child(1)');
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'm-search');
  } finally {
    await closeAll(page);
  }
});
