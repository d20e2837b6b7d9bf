// Tasks tab: loading, filters, deadline groups, the done group, the overdue badge, links to meetings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, calls, setReply, settled, advance, text, visible, closeAll } from './harness.mjs';
import { TASKS, meetingReplies } from './meetings-data.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Today is 2025-03-05 in UTC (the harness's clock); the week limit is 2025-03-12.
async function tasksPage(extra, options) {
  const page = await openPage(browser, meetingReplies(extra), options);
  await page.click('.tab[data-tab=tasks]');
  await settled(page);
  return page;
}

const drawn = (page) => page.evaluate(() => [...$('t-list').children].map((g) => {
  if (g.classList.contains('empty')) return g.textContent;
  const title = g.tagName === 'DETAILS' ? `${g.className} ${g.open ? 'open' : 'closed'}: ${g.querySelector('summary').textContent}`
    : `${g.className}: ${[...g.querySelector('.eyebrow').children].map((s) => s.textContent).join(' ')}`;
  return [title, ...[...g.querySelectorAll('.trow')].map((r) => r.querySelector('.tt').childNodes[1].textContent.slice(3))];
}));
const chosen = (page) => page.evaluate(() => [...document.querySelectorAll('#t-filter button.on')].map((b) => b.dataset.f));
const filter = async (page, f) => {
  await page.click(`#t-filter button[data-f=${f}]`);
  await settled(page);
};
// Clicks the box of the task row with that task text (also inside the folded done group).
const tick = async (page, task) => {
  await page.evaluate((name) => [...document.querySelectorAll('.trow')]
    .find((r) => r.querySelector('.tt').childNodes[1].textContent === ' — ' + name).querySelector('.cb').click(), task);
  await settled(page);
};

test('groups by deadline, sorted within each; the badge counts open overdue tasks under every filter', async () => {
  const page = await tasksPage();
  try {
    assert.deepEqual(await chosen(page), ['all']);
    assert.deepEqual(await drawn(page), [
      ['grp over: Просрочено 2', 'Счёт', 'Отчёт'],
      ['grp week: На этой неделе 2', 'Макет', 'Смета'],
      ['grp later: Позже 1', 'План'],
      ['grp none: Без срока 1', 'Звонок'],
    ]);
    assert.deepEqual([await text(page, 'tasks-n'), await visible(page, 'tasks-n')], ['2', true]);
    // Rows: owner or "кто?", the source meeting with its date, the deadline or the words of it.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.trow')].map((r) => [
      r.querySelector('.tt b').textContent, r.querySelector('.src').textContent, r.querySelector('.due').className, r.querySelector('.due').textContent])), [
      ['Иван', 'из «Sales sync» · 2 мар.', 'due over', '20 февр.'],
      ['Анна', 'из «Планёрка» · 4 мар.', 'due over', '4 мар.'],
      ['Аня', 'из «Ретро» · 3 мар.', 'due', '5 мар.'],
      ['Пётр', 'из «Без названия» · 3 мар.', 'due', '12 мар.'],
      ['кто?', 'из «Ретро» · 3 мар.', 'due', '13 мар.'],
      ['аня', 'из «Sales sync» · 2 мар.', 'due', 'после отпуска'],
    ]);
    // "Мои": the settings name Аня and the account's Аня Смирнова, by first word; the badge still counts all.
    await filter(page, 'mine');
    assert.deepEqual(await chosen(page), ['mine']);
    assert.deepEqual(await drawn(page), [['grp week: На этой неделе 1', 'Макет'], ['grp none: Без срока 1', 'Звонок']]);
    assert.equal(await text(page, 'tasks-n'), '2');
    // Ticking the last open task of a group removes the group and fills the folded done group.
    await tick(page, 'Макет');
    assert.deepEqual(await drawn(page), [['grp none: Без срока 1', 'Звонок'], ['done-grp closed: Выполнено: 1', 'Макет']]);
    await filter(page, 'over');
    await tick(page, 'Счёт');
    assert.deepEqual(await drawn(page), [['grp over: Просрочено 1', 'Отчёт'], ['done-grp closed: Выполнено: 1', 'Счёт']]);
    assert.equal(await text(page, 'tasks-n'), '1');
    await tick(page, 'Отчёт');
    assert.deepEqual(await drawn(page), [['done-grp closed: Выполнено: 2', 'Отчёт', 'Счёт']]);
    assert.equal(await visible(page, 'tasks-n'), false);
    // The done group is folded again at each drawing; the filter survives a tab switch.
    await page.evaluate(() => { document.querySelector('.done-grp').open = true; });
    await page.click('.tab[data-tab=rec]');
    await page.click('.tab[data-tab=tasks]');
    await settled(page);
    assert.deepEqual([await chosen(page), (await drawn(page))[0][0]], [['over'], 'done-grp closed: Выполнено: 2']);
    await page.evaluate(() => localStorage.clear());
    await filter(page, 'mine');
    await page.evaluate(() => { settings.user_name = 'Никто'; me.name = null; renderTasks(); });
    assert.deepEqual(await drawn(page), ['Под этот фильтр ничего не подходит.']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('whose task: first words of the settings name and the account name', async () => {
  const page = await tasksPage();
  try {
    const got = await page.evaluate(() => {
      settings.user_name = 'Иван Петров';
      me.name = ' Ольга';
      return ['иван', 'Иван П.', 'Ивану', undefined, '', ' Иван', 'Ольга', 'иван\tпетров'].map((owner) => mine({ owner }));
    });
    assert.deepEqual(got, [true, true, false, false, false, false, false, true]);
  } finally {
    await closeAll(page);
  }
});

test('no tasks: the empty line under every filter; a source link opens its meeting', async () => {
  const page = await tasksPage({ all_tasks: { ok: [] } });
  try {
    for (const f of ['all', 'mine', 'over']) {
      await filter(page, f);
      assert.deepEqual(await drawn(page), ['Задач пока нет — они появятся после встреч.'], f);
    }
    await setReply(page, 'all_tasks', { ok: TASKS });
    await filter(page, 'all');
    await page.click('.tab[data-tab=rec]');
    await page.click('.tab[data-tab=tasks]');
    await settled(page);
    await page.click('.trow .src a');
    await settled(page);
    assert.equal(await page.evaluate(() => tab), 'meetings');
    assert.deepEqual((await calls(page, 'meeting_detail')).at(-1), { id: 'm3' });
    assert.equal(await page.evaluate(() => document.querySelector('.mv-title').textContent), 'Планёрка');
  } finally {
    await closeAll(page);
  }
});

test('loading: quiet every 120 s; a failure is never shown, and only a quiet one recounts from the tasks held', async () => {
  const page = await tasksPage();
  try {
    assert.equal((await calls(page, 'all_tasks')).length, 2);
    await advance(page, 120000);
    assert.equal((await calls(page, 'all_tasks')).length, 3);
    await setReply(page, 'all_tasks', { err: 'offline' });
    await page.evaluate(() => localStorage.setItem('done:m1:0', '1'));
    // Opening the tab (not quiet) with a failing load changes nothing on screen.
    await page.click('.tab[data-tab=rec]');
    await page.click('.tab[data-tab=tasks]');
    await settled(page);
    assert.equal(await text(page, 'tasks-n'), '2');
    assert.equal((await drawn(page))[0][0], 'grp over: Просрочено 2');
    await page.evaluate(() => loadTasks(true));
    await settled(page);
    assert.equal(await text(page, 'tasks-n'), '1');
    assert.equal((await drawn(page))[0][0], 'grp over: Просрочено 1');
    assert.equal(await text(page, 'err'), '');
    // English.
    await page.click('.flag[data-lang=en]');
    assert.deepEqual((await drawn(page)).map((g) => g[0]), ['grp over: Overdue 1', 'grp week: This week 2', 'grp later: Later 1',
      'grp none: No deadline 1', 'done-grp closed: Done: 1']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#t-filter button')].map((b) => b.textContent)), ['All', 'Mine', 'Overdue']);
    assert.equal(await page.evaluate(() => document.querySelector('.trow .src').textContent), 'from “Sales sync” · 2 Mar');
  } finally {
    await closeAll(page);
  }
});

test('without a known account nothing loads; a language change draws the empty line', async () => {
  const page = await tasksPage({ me: { err: 'нет связи' } });
  try {
    assert.equal(await visible(page, 'tabs'), true);
    assert.deepEqual(await calls(page, 'all_tasks'), []);
    assert.equal(await text(page, 't-list'), '');
    await page.click('.flag[data-lang=en]');
    assert.equal(await text(page, 't-list'), 'No tasks yet — they appear after meetings.');
  } finally {
    await closeAll(page);
  }
});
