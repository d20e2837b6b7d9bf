// Meetings tab: list with search and topic chips, opening a meeting, the result and participants
// sub-views, task rows with their done marks, renaming a speaker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, calls, setReply, settle, settled, text, closeAll } from './harness.mjs';
import { TOPICS, DETAIL, meetingsPage, openM, answerPrompt, rows, chips } from './meetings-data.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const search = async (page, q) => {
  await page.fill('#m-search', q);
  await settled(page);
};
const viewText = (page) => page.evaluate(() => $('m-view').innerText);

test('list: search over title, topic and summary; chips filter by exact id and stay chosen across reloads', async () => {
  const page = await meetingsPage(browser);
  try {
    assert.deepEqual(await calls(page, 'meetings_list'), [{ limit: 100 }]);
    assert.deepEqual(await rows(page), ['Планёрка', 'Ретро', 'Sales sync']);
    assert.deepEqual(await chips(page), ['*Все', 'Продукт · 1', 'Продажи · 1']);
    // "план" is in Ретро's summary line; "ПРОДАЖ" in the topic name of Sales sync.
    await search(page, '  план ');
    assert.deepEqual(await rows(page), ['Планёрка', 'Ретро']);
    await search(page, 'ПРОДАЖ');
    assert.deepEqual(await rows(page), ['Sales sync']);
    await search(page, 'нет такого');
    assert.equal(await text(page, 'm-items'), 'Под этот фильтр ничего не подходит.');
    await search(page, '');
    // The topic id 7 is a number: it matches the meeting's numeric series_id only.
    await page.click('#m-topics button:nth-child(3)');
    assert.deepEqual(await rows(page), ['Sales sync']);
    await page.click('.tab[data-tab=tasks]');
    await setReply(page, 'topics', { err: 'offline' });
    await page.click('.tab[data-tab=meetings]');
    await settled(page);
    // Without topics there is no chip row at all, and the chosen topic still filters.
    assert.deepEqual(await chips(page), []);
    assert.deepEqual(await rows(page), ['Sales sync']);
    await setReply(page, 'topics', { ok: TOPICS });
    await page.evaluate(() => loadMeetings());
    await settled(page);
    assert.deepEqual(await chips(page), ['Все', 'Продукт · 1', '*Продажи · 1']);
    await page.click('#m-topics button:nth-child(1)');
    assert.equal((await rows(page)).length, 3);
    // A failed list load keeps the old list on screen and says nothing.
    await setReply(page, 'meetings_list', { err: 'offline' });
    await page.evaluate(() => loadMeetings());
    await settled(page);
    assert.equal((await rows(page)).length, 3);
    assert.equal(await text(page, 'err'), '');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('list: an empty account shows the no-meetings line whatever the search', async () => {
  const page = await meetingsPage(browser, { meetings_list: { ok: [] }, topics: { ok: [] } });
  try {
    await search(page, 'что-то');
    assert.equal(await text(page, 'm-items'), 'Пока нет встреч — нажмите запись на ближайшем созвоне.');
    assert.equal(await text(page, 'm-topics'), '');
    assert.equal(await page.evaluate(() => $('m-view').textContent.trim()), 'Выберите встречуИтог, участники и полная расшифровка — прямо здесь.');
  } finally {
    await closeAll(page);
  }
});

test('opening: placeholder and selected row at once, the loading line on failure, then the meeting', async () => {
  const page = await meetingsPage(browser, { meeting_detail: { hold: true } });
  try {
    await page.click('#m-items .mt:nth-child(2)');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => [cur, [...document.querySelectorAll('#m-items .mt.sel b')].map((b) => b.textContent)]),
      [{ id: 'm2', loading: true }, ['Ретро']]);
    assert.equal(await viewText(page), 'Загружаю…');
    await settle(page, 'meeting_detail', { err: 'HTTP 500: сервер недоступен' });
    assert.equal(await viewText(page), 'Загружаю…');
    assert.deepEqual([await text(page, 'err'), await page.evaluate(() => $('err').className)], ['HTTP 500: сервер недоступен', 'toast bad']);
    // A language change redraws the placeholder as the loading line in the new language.
    await page.click('.flag[data-lang=en]');
    assert.equal(await viewText(page), 'Loading…');
    await page.click('#m-items .mt:nth-child(1)');
    await settle(page, 'meeting_detail', { ok: DETAIL });
    assert.deepEqual(await calls(page, 'meeting_detail'), [{ id: 'm2' }, { id: 'm1' }]);
    assert.equal(await page.evaluate(() => document.querySelector('.mv-title').textContent), 'Планёрка');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('meeting frame: title fall-backs, minutes, topic picker, waiting texts without a result', async () => {
  const page = await meetingsPage(browser);
  try {
    const cases = [
      // [record, title, meta's first part, waiting text or null]
      [{ title: 'A', duration_sec: 89, status: 'done', result: null }, 'A', '1 мин', 'Итог готовится — обычно это меньше минуты.'],
      [{ title: '', duration_sec: 90, status: 'live', result: null }, 'Без названия', '2 мин', 'Встреча ещё идёт — итог появится после остановки.'],
      [{ duration_sec: 20, status: 'failed', error: 'В записи не нашлось речи', result: null }, 'Без названия', '0 мин', 'В записи не нашлось речи.'],
      [{ status: 'failed', error: 'timeout', result: null }, 'Без названия', '0 мин',
        'Временный сбой — итог придёт сам, как только сервис ответит. Ничего делать не нужно.'],
      [{ title: null, status: 'done', result: { title: 'Из итога' } }, 'Из итога', '0 мин', null],
    ];
    for (const [record, title, length, wait] of cases) {
      await setReply(page, 'meeting_detail', { ok: { id: 'mx', started_at: '2025-03-04T07:30:00Z', ...record } });
      await openM(page, 'mx');
      const got = await page.evaluate(() => ({
        title: document.querySelector('.mv-title').textContent,
        meta: document.querySelector('.mv-meta > span').textContent,
        wait: document.querySelector('#m-view > p.muted')?.textContent ?? null,
        bar: !!document.querySelector('.mv-actions'),
        seg: [...document.querySelectorAll('.seg button')].map((b) => (b.classList.contains('on') ? '*' : '') + b.textContent),
      }));
      assert.equal(got.title, title);
      assert.ok(got.meta.endsWith(' · ' + length), got.meta);
      assert.equal(got.wait, wait);
      assert.equal(got.bar, wait === null);
      assert.deepEqual(got.seg, wait === null ? ['*Итог', 'Участники', 'Расшифровка'] : []);
    }
    // The date: short weekday, day, long month, time, in the page's locale (Moscow is UTC+3).
    assert.match(await page.evaluate(() => document.querySelector('.mv-meta > span').textContent), /^вт, 4 марта.* 10:30 · 0 мин$/);

    // The picker shows the meeting's topic; a change sets it for this meeting, reopens it and reloads the list.
    await setReply(page, 'meeting_detail', { ok: DETAIL });
    await openM(page, 'm1');
    assert.equal(await text(page, 'mv-topic-name'), '📂 Продукт ▾');
    const listLoads = (await calls(page, 'meetings_list')).length;
    await page.selectOption('#mv-topic-sel', '7');
    await settled(page);
    assert.deepEqual((await calls(page, 'set_topic')).at(-1), { seriesId: '7', newName: null, meetingId: 'm1' });
    assert.equal((await calls(page, 'meeting_detail')).length, cases.length + 2);
    assert.equal((await calls(page, 'meetings_list')).length, listLoads + 1);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('result: blocks in order, follow-ups sorted by status, task rows, deadlines against the UTC date', async () => {
  const page = await meetingsPage(browser, {}, { timezoneId: 'Pacific/Kiritimati' });
  try {
    await openM(page);
    const got = await page.evaluate(() => ({
      heads: [...document.querySelectorAll('.blk > h4')].map((h) => h.textContent),
      summary: [...document.querySelectorAll('.blk ul.bul:not(.dec):not(.q) li')].map((li) => li.textContent),
      follow: [...document.querySelectorAll('.fu-row')].map((r) => [r.firstChild.innerText, r.lastChild.className, r.lastChild.textContent]),
      dec: document.querySelector('ul.bul.dec').textContent,
      q: document.querySelector('ul.bul.q').textContent,
      tasks: [...document.querySelectorAll('.task')].map((r) => ({
        tt: r.querySelector('.tt').textContent, warn: !!r.querySelector('.warnq'), ts: r.querySelector('.ts')?.textContent ?? null,
        due: [r.querySelector('.due').className, r.querySelector('.due').textContent] })),
    }));
    assert.deepEqual(got.heads, ['Кратко', 'С прошлой встречи', 'Решения', 'Задачи', 'Открытые вопросы']);
    // Data is text: the summary's markup shows as written.
    assert.deepEqual(got.summary, ['Релиз в пятницу', 'Нужен <b>тест</b>']);
    // closed, not_mentioned, discussed and an unknown status come out as not_mentioned, discussed, closed, then the unknown
    // one, which shows its raw word and gets no class of its own (it would hide the pill).
    assert.deepEqual(got.follow, [['Найм\nперенесли', 'fst not_mentioned', 'не прозвучало'], ['Сроки', 'fst discussed', 'обсудили'],
      ['Бюджет', 'fst closed', 'закрыто'], ['Офис', 'fst', 'hidden']]);
    assert.equal(got.dec, 'Выпускаем 1.2');
    assert.equal(got.q, 'Кто ведёт?');
    // Owner or "кто?"; the sign only for verified false; a quote with its jump; a timestamp without a quote shows neither.
    assert.deepEqual(got.tasks, [
      { tt: 'Анна — Отчёт«сделаю отчёт» 1:02:03', warn: false, ts: '1:02:03', due: ['due over', '4 мар.'] },
      { tt: 'кто? — Демо  ⚠«покажем» ', warn: true, ts: null, due: ['due', 'к пятнице'] },
      { tt: 'Пётр — Письмо', warn: false, ts: null, due: ['due none', 'без срока'] },
    ]);
    // 2025-03-04 is overdue from 2025-03-05 00:00 UTC, though Kiritimati's calendar turned over 14 hours earlier.
    const dueClass = () => page.evaluate(() => dueEl({ due_date: '2025-03-05' }).className);
    await page.clock.setSystemTime(new Date('2025-03-05T23:59:59Z'));
    assert.equal(await dueClass(), 'due');
    await page.clock.setSystemTime(new Date('2025-03-06T00:00:00Z'));
    assert.equal(await dueClass(), 'due over');

    // A result with none of the lists gives an empty result body.
    await setReply(page, 'meeting_detail', { ok: { ...DETAIL, result: { title: 'x', summary: null } } });
    await openM(page);
    assert.equal(await page.evaluate(() => document.querySelector('.seg').nextElementSibling.childElementCount), 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('done marks: a tick in the result strikes the row, drops the overdue badge and shows in the tasks view', async () => {
  const page = await meetingsPage(browser);
  try {
    // Two overdue open tasks in the loaded list: m1#0 and m3#1.
    assert.equal(await text(page, 'tasks-n'), '2');
    await openM(page);
    await page.click('.task:nth-of-type(1) .cb');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('done:m1:0'), document.querySelector('.task').className,
      document.querySelector('.task .cb').textContent]), ['1', 'task done', '✓']);
    assert.equal(await text(page, 'tasks-n'), '1');
    await page.click('.tab[data-tab=tasks]');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.done-grp .trow .tt')].map((e) => e.firstChild.textContent + e.childNodes[1].textContent)),
      ['Анна — Отчёт']);
    // Unticking in the tasks view removes the key; the result shows the row open again.
    await page.evaluate(() => { document.querySelector('.done-grp').open = true; });
    await page.click('.done-grp .trow .cb');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('done:m1:0'), !!document.querySelector('.done-grp')]), [null, false]);
    assert.equal(await text(page, 'tasks-n'), '2');
    // The meeting view shows it at its next drawing.
    await page.click('.tab[data-tab=meetings]');
    await page.click('.seg button:nth-child(1)');
    assert.equal(await page.evaluate(() => document.querySelector('.task').className), 'task');
    // Only "1" counts as done.
    await page.evaluate(() => { localStorage.setItem('done:m1:0', 'true'); renderMeeting(); });
    assert.equal(await page.evaluate(() => [isDone('m1', 0), document.querySelector('.task').className].join()), 'false,task');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('participants: cards with initials, share and minutes, their lists and tasks, the silent line', async () => {
  const page = await meetingsPage(browser);
  try {
    await openM(page);
    await page.click('.seg button:nth-child(2)');
    const got = await page.evaluate(() => [...document.querySelectorAll('.person')].map((c) => ({
      av: c.querySelector('.av').textContent, bg: c.querySelector('.av').style.background,
      name: c.querySelector('.p-top b').textContent, small: c.querySelector('.p-top small').textContent,
      rename: c.querySelector('.icon-btn').title, bar: c.querySelector('.share i').style.width,
      lists: [...c.querySelectorAll('h5')].map((h) => h.textContent + ': ' + [...h.nextElementSibling.children].map((li) => li.textContent).join('|')),
    })));
    assert.deepEqual(got.map(({ bg, ...rest }) => rest), [
      { av: 'А', name: 'Анна', small: 'PM · 33% · 2 мин', rename: 'Переименовать', bar: '33%',
        lists: ['Говорил(а): Релиз', 'Вопросы: Когда?', 'Взял(а) на себя: Отчёт — 4 мар.'] },
      { av: 'П', name: 'Пётр', small: '50% · 0 мин', rename: 'Переименовать', bar: '50%', lists: ['Взял(а) на себя: Письмо'] },
    ]);
    assert.equal(got[0].bg, await page.evaluate(() => document.querySelector('.person .share i').style.background));
    assert.equal(await page.evaluate(() => document.querySelector('.silent').textContent), 'Были, но не говорили: Ольга, Ира');
    // Everyone silent: an empty grid and the line.
    await setReply(page, 'meeting_detail', { ok: { ...DETAIL, result: { participants: [{ name: 'Ольга', silent: true }] } } });
    await openM(page);
    await page.click('.seg button:nth-child(2)');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('.people').childElementCount, document.querySelector('.silent').textContent]),
      [0, 'Были, но не говорили: Ольга']);
  } finally {
    await closeAll(page);
  }
});

test('rename: from the label, then from the shown name; the same name sends nothing; a failure stops', async () => {
  const page = await meetingsPage(browser);
  try {
    await openM(page);
    await page.click('.seg button:nth-child(2)');
    await answerPrompt(page, 'Анна Петрова');
    await page.click('.person .icon-btn');
    await settled(page);
    assert.deepEqual(await page.evaluate(() => window.__asked),
      [['Как на самом деле зовут «Анна»? Имя поменяется в расшифровке, задачах и итогах.', 'Анна']]);
    assert.deepEqual(await calls(page, 'rename_speaker'), [{ id: 'm1', from: 'Спикер 2', to: 'Анна Петрова' },
      { id: 'm1', from: 'Анна', to: 'Анна Петрова' }]);
    // Reopened in the same sub-view, and the tasks reloaded quietly.
    assert.equal((await calls(page, 'meeting_detail')).length, 2);
    assert.equal(await page.evaluate(() => view + ' ' + document.querySelector('.seg .on').textContent), 'people Участники');
    assert.equal((await calls(page, 'all_tasks')).length, 2);

    // Without speaker labels the name is the label: one call. The same name with spaces, or a cancel, sends nothing.
    await answerPrompt(page, 'Пётр И.');
    await page.click('.person:nth-child(2) .icon-btn');
    await settled(page);
    assert.deepEqual((await calls(page, 'rename_speaker')).slice(2), [{ id: 'm1', from: 'Пётр', to: 'Пётр И.' }]);
    for (const answer of ['  Анна ', null, '']) {
      await answerPrompt(page, answer);
      await page.click('.person .icon-btn');
      await settled(page);
    }
    assert.equal((await calls(page, 'rename_speaker')).length, 3);

    // The core refuses white space only; its message is shown and nothing is reopened.
    await setReply(page, 'rename_speaker', { err: 'пустое имя' });
    await answerPrompt(page, '   ');
    const opened = (await calls(page, 'meeting_detail')).length;
    await page.click('.person .icon-btn');
    await settled(page);
    assert.equal(await text(page, 'err'), 'пустое имя');
    assert.equal((await calls(page, 'meeting_detail')).length, opened);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('language: the open meeting and the list redraw in English', async () => {
  const page = await meetingsPage(browser);
  try {
    await openM(page);
    await page.click('.flag[data-lang=en]');
    const got = await page.evaluate(() => ({
      heads: [...document.querySelectorAll('.blk > h4')].map((h) => h.textContent),
      seg: [...document.querySelectorAll('.seg button')].map((b) => b.textContent),
      actions: [...document.querySelectorAll('.mv-actions .btn')].map((b) => b.textContent),
      meta: document.querySelector('.mv-meta > span').textContent,
      fst: [...document.querySelectorAll('.fst')].map((s) => s.textContent),
      who: document.querySelectorAll('.task b')[1].textContent,
      none: document.querySelectorAll('.task .due')[2].textContent,
      chip: document.querySelector('#m-topics button').textContent,
      ph: $('m-search').placeholder,
    }));
    assert.deepEqual(got.heads, ['Summary', 'From the last meeting', 'Decisions', 'Action items', 'Open questions']);
    assert.deepEqual(got.seg, ['Summary', 'Participants', 'Transcript']);
    assert.deepEqual(got.actions, ['Copy summary', 'Save .md', 'To chat', 'On the web']);
    assert.match(got.meta, /^Tue 4 March.*10:30 · 31 min$/);
    assert.deepEqual(got.fst, ['not mentioned', 'discussed', 'closed', 'hidden']);
    assert.deepEqual([got.who, got.none, got.chip, got.ph], ['who?', 'no deadline', 'All', 'Search meetings']);
  } finally {
    await closeAll(page);
  }
});

test('a ready summary and a recent meeting open in this tab', async () => {
  const page = await meetingsPage(browser);
  try {
    await page.click('.tab[data-tab=rec]');
    await setReply(page, 'take_ready', { ok: 'm1' });
    await page.evaluate(() => openReady());
    await settled(page);
    assert.equal(await page.evaluate(() => tab), 'meetings');
    assert.equal(await page.evaluate(() => document.querySelector('.mv-title').textContent), 'Планёрка');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#m-items .mt.sel b')].map((b) => b.textContent)), ['Планёрка']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});
