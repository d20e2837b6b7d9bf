// Follow-ups box of a recording that continues an earlier meeting, the topic pills, unlinking.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultReplies, calls, setReply, settle, settled, advance, visible, text, closeAll } from './harness.mjs';
import { IDLE, REC, pollAs, cls } from './recorder.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const PREV = { title: 'Планёрка', started_at: '2025-02-26T07:00:00Z' };
const item = (kind, text, extra = {}) => ({ kind, text, owner: '', due: '', discussed: false, ...extra });
const ITEMS = [
  item('decision', 'Релиз в пятницу'),
  item('question', 'Кто пишет пресс-релиз?', { discussed: true }),
  item('task', 'Обновить дизайн', { owner: 'Аня', due: '2025-03-07' }),
  item('question', 'Нужен ли бета-тест?'),
  item('task', 'Созвониться с <b>партнёром</b>', { discussed: true }),
  item('task', 'Собрать отзывы', { due: 'к пятнице' }),
];
const TOPICS = [{ id: 7, name: 'Продукт', count: 3 }, { id: 9, name: 'Найм', count: 1 }];

const sides = (page) => page.evaluate(() => ['rec-topic', 'fu-box', 'recent-box'].map((id) => !$(id).classList.contains('hidden')));
const rows = (page) => page.evaluate(() => [...$('fu-list').children].map((r) => [r.className, r.querySelector('.mark').textContent,
  r.querySelector('b').textContent, r.querySelector('small').textContent]));

// A page in a recording whose follow-ups answer is `answer`, after the first fetch at +3 s.
async function recording(answer, extra = {}) {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: REC }, followups: answer, topics: { ok: TOPICS }, ...extra }));
  await advance(page, 3000);
  return page;
}

test('box: sorted items, marks, owner and due lines, the count that never counts decisions', async () => {
  const page = await recording({ ok: { previous: PREV, items: ITEMS, series: { id: 7, name: 'Продукт' } } });
  try {
    assert.deepEqual(await sides(page), [false, true, false]);
    assert.equal(await text(page, 'fu-prev'), 'Продолжение «Планёрка» от 26 февр.');
    assert.equal(await text(page, 'fu-topic-name'), '📂 Продукт ▾');
    assert.deepEqual([await text(page, 'fu-left'), await cls(page, 'fu-left')], ['Ещё не прозвучало: 3', 'fu-left']);
    assert.deepEqual(await rows(page), [
      ['fu', '', 'Аня — Обновить дизайн', 'задача · до 7 мар.'],
      ['fu', '', 'Собрать отзывы', 'задача · до к пятнице'],
      ['fu q', '?', 'Нужен ли бета-тест?', 'вопрос'],
      ['fu', '', 'Релиз в пятницу', 'решение'],
      ['fu done', '✓', 'Созвониться с <b>партнёром</b>', 'задача · прозвучало'],
      ['fu q done', '✓', 'Кто пишет пресс-релиз?', 'вопрос · прозвучало'],
    ]);
    await page.click('.flag[data-lang="en"]');
    await settled(page);
    assert.equal(await text(page, 'fu-prev'), 'Follow-up of “Планёрка”, 26 Feb');
    assert.equal(await text(page, 'fu-left'), 'Not brought up yet: 3');
    assert.deepEqual((await rows(page))[0], ['fu', '', 'Аня — Обновить дизайн', 'task · by 7 Mar']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('count: nothing left but decisions reads as all covered', async () => {
  const cases = [
    [[item('decision', 'A'), item('decision', 'B'), item('task', 'C', { discussed: true })], 'Всё с прошлого раза обсудили ✓', 'fu-left done'],
    [[item('task', 'A'), item('question', 'B'), item('decision', 'C')], 'Ещё не прозвучало: 2', 'fu-left'],
    [[item('question', 'A', { discussed: true })], 'Всё с прошлого раза обсудили ✓', 'fu-left done'],
  ];
  const page = await recording({ ok: { previous: PREV, items: cases[0][0] } });
  try {
    for (const [items, want, wantCls] of cases) {
      await setReply(page, 'followups', { ok: { previous: { title: '', started_at: PREV.started_at }, items } });
      await page.evaluate(() => loadFollowups());
      await settled(page);
      assert.deepEqual([await text(page, 'fu-left'), await cls(page, 'fu-left')], [want, wantCls]);
    }
    // The undiscussed decisions of the first case still stand, without a mark; a missing title reads "untitled".
    await setReply(page, 'followups', { ok: { previous: { started_at: PREV.started_at }, items: cases[0][0] } });
    await page.evaluate(() => loadFollowups());
    await settled(page);
    assert.deepEqual((await rows(page)).map((r) => r.slice(0, 2)), [['fu', ''], ['fu', ''], ['fu done', '✓']]);
    assert.equal(await text(page, 'fu-prev'), 'Продолжение «Без названия» от 26 февр.');
  } finally {
    await closeAll(page);
  }
});

test('no box: empty items, no previous meeting, a failed fetch, not recording', async () => {
  const page = await recording({ ok: { previous: PREV, items: [], series: { id: 9, name: 'Найм' } } });
  try {
    assert.deepEqual(await sides(page), [true, false, true]);
    assert.equal(await text(page, 'rec-topic-name'), '📂 Найм ▾');
    for (const reply of [{ ok: { previous: null, items: ITEMS } }, { err: 'нет сети' }]) {
      await setReply(page, 'followups', reply);
      await page.evaluate(() => loadFollowups());
      await settled(page);
      assert.deepEqual(await sides(page), [true, false, true]);
      assert.equal(await text(page, 'rec-topic-name'), '📂 Без темы ▾');
    }
    assert.equal(await text(page, 'err'), '');
    const asked = (await calls(page, 'followups')).length;
    await pollAs(page, IDLE);
    assert.deepEqual(await sides(page), [false, false, true]);
    assert.equal((await calls(page, 'followups')).length, asked);
  } finally {
    await closeAll(page);
  }
});

test('an answer that arrives after the recording ended shows no box', async () => {
  const page = await recording({ ok: { previous: PREV, items: ITEMS } });
  try {
    assert.equal(await visible(page, 'fu-box'), true);
    await setReply(page, 'followups', { hold: true });
    await page.evaluate(() => { loadFollowups(); });
    await pollAs(page, IDLE);
    await settle(page, 'followups', { ok: { previous: PREV, items: ITEMS } });
    assert.deepEqual(await sides(page), [false, false, true]);
  } finally {
    await closeAll(page);
  }
});

test('topic pill: the list, picks that send nothing, picks that send, failures', async () => {
  const page = await recording({ ok: { previous: PREV, items: [], series: { id: 9, name: 'Найм' } } },
    { set_topic: { err: 'запись не идёт' } });
  const dialogs = [];
  let answer = null;
  page.on('dialog', async (d) => {
    dialogs.push([d.type(), d.message()]);
    if (answer === null) await d.dismiss(); else await d.accept(answer);
  });
  const options = () => page.evaluate(() => [...$('rec-topic-sel').options].map((o) => [o.value, o.textContent, o.selected]));
  const sent = () => calls(page, 'set_topic');
  const pick = async (value) => {
    await page.selectOption('#rec-topic-sel', value);
    await settled(page);
  };
  try {
    assert.deepEqual(await options(), [['7', 'Продукт', false], ['9', 'Найм', true], ['__new', '➕ Новая тема…', false],
      ['__none', '— Без темы', false]]);
    await pick('9');
    assert.deepEqual(await sent(), [], 'the selected entry is no change');

    let fetched = (await calls(page, 'followups')).length;
    await pick('__new');
    assert.deepEqual(dialogs, [['prompt', 'Название темы:']]);
    assert.deepEqual(await sent(), [], 'a cancelled prompt sends nothing');
    assert.equal((await calls(page, 'followups')).length, fetched + 1, 'the pill is filled again');
    assert.equal(await page.evaluate(() => $('rec-topic-sel').value), '9');

    answer = '';
    await pick('__new');
    assert.deepEqual(await sent(), [], 'an empty name sends nothing');
    answer = '  Ретро ';
    await pick('__new');
    await pick('7');
    await pick('__none');
    assert.deepEqual(await sent(), [
      { seriesId: null, newName: '  Ретро ', meetingId: null },
      { seriesId: '7', newName: null, meetingId: null },
      { seriesId: null, newName: null, meetingId: null },
    ]);
    assert.deepEqual([await text(page, 'err'), await cls(page, 'err')], ['запись не идёт', 'toast bad']);

    // A topic that is not in the list: nothing is marked, so the first entry shows and picking it is no change.
    await setReply(page, 'followups', { ok: { previous: PREV, items: [], series: { id: 99, name: 'Старая' } } });
    await setReply(page, 'set_topic', { ok: null });
    await page.evaluate(() => loadFollowups());
    await settled(page);
    assert.equal(await text(page, 'rec-topic-name'), '📂 Старая ▾');
    assert.equal((await options()).some((o) => o[2] && o[0] !== '7'), false);
    fetched = (await sent()).length;
    await pick('7');
    assert.equal((await sent()).length, fetched);

    // A failed topic list leaves only the two fixed entries; "no topic" marked when there is none.
    await setReply(page, 'topics', { err: 'нет сети' });
    await setReply(page, 'followups', { ok: { previous: null, items: [] } });
    await page.evaluate(() => loadFollowups());
    await settled(page);
    assert.deepEqual(await options(), [['__new', '➕ Новая тема…', false], ['__none', '— Без темы', true]]);
  } finally {
    await closeAll(page);
  }
});

test('topic pill of a meeting: its id goes with the pick, its own callback runs after', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE }, topics: { ok: TOPICS } }));
  try {
    await page.evaluate(() => {
      window.afters = 0;
      fillTopic({ id: 7, name: 'Продукт' }, 'rec-topic-name', 'rec-topic-sel', 'm42', () => { window.afters++; });
    });
    await settled(page);
    await page.selectOption('#rec-topic-sel', '9', { force: true }); // the card's pill is hidden while idle
    await settled(page);
    assert.deepEqual(await calls(page, 'set_topic'), [{ seriesId: '9', newName: null, meetingId: 'm42' }]);
    assert.equal(await page.evaluate(() => window.afters), 1);
  } finally {
    await closeAll(page);
  }
});

test('unlink: the box hides until the recording ends, the next recording can show it again', async () => {
  const page = await recording({ ok: { previous: PREV, items: ITEMS } }, { unlink_previous: { err: 'запись не идёт' } });
  try {
    assert.deepEqual(await sides(page), [false, true, false]);
    await page.click('#fu-unlink');
    assert.deepEqual(await sides(page), [true, false, true]);
    await settled(page);
    assert.equal((await calls(page, 'unlink_previous')).length, 1);
    assert.equal(await text(page, 'err'), '');
    await advance(page, 40000); // the 20 s refresh and the +35 s fetch still find the previous meeting
    assert.deepEqual(await sides(page), [true, false, true]);

    await pollAs(page, IDLE);
    await pollAs(page, REC);
    await advance(page, 3000);
    assert.deepEqual(await sides(page), [false, true, false]);
  } finally {
    await closeAll(page);
  }
});
