// Recording view: polling, the card, meters, info line, record button, recent meetings, meeting rows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultReplies, calls, setReply, settle, settled, advance, visible, text, closeAll } from './harness.mjs';
import { IDLE, REC, PROC, pollAs, cls } from './recorder.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const MEETING = { id: 'm1', title: 'Планёрка', status: 'done', started_at: '2025-03-04T07:30:00Z', duration_sec: 1830,
  summary: ['Решили выпустить <b>версию</b>', 'второе'], series_name: 'Продукт', tasks: 3 };

const card = (page) => page.evaluate(() => ({
  chip: $('rec-chip').textContent, chipLive: $('rec-chip').classList.contains('live'), time: $('rec-time').textContent,
  hint: $('rec-hint').textContent, disabled: $('rec-btn').disabled, body: document.body.classList.contains('live'),
  tabLive: !$('tab-live').classList.contains('hidden'), cardLive: $('rec-card').classList.contains('live'),
  btnLive: $('rec-btn').classList.contains('live'),
}));

test('card: idle before the first poll, then each state as painted', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { hold: true } }));
  try {
    assert.deepEqual(await card(page), { chip: 'Готово к записи', chipLive: false, time: '00:00:00',
      hint: 'Нажмите в начале встречи. Через минуту после остановки итог появится в разделе «Встречи» — придёт уведомление.',
      disabled: false, body: false, tabLive: false, cardLive: false, btnLive: false });
    assert.equal(await visible(page, 'win-row'), false);
    // No bar has a height of its own yet: the style sheet's floor of 12 % of the meter holds them all.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#bars-mic i, #bars-sys i')].map((i) =>
      [i.style.height, Math.round((100 * i.getBoundingClientRect().height) / i.parentElement.clientHeight) + '%'])),
    new Array(32).fill(['', '12%']));
    await settle(page, 'recording_state', { ok: REC });
    assert.deepEqual(await card(page), { chip: '● Идёт запись', chipLive: true, time: '00:01:40',
      hint: 'Текст уходит на сервер по ходу встречи — после остановки итог придёт почти сразу.',
      disabled: false, body: true, tabLive: true, cardLive: true, btnLive: true });
    assert.equal(await visible(page, 'win-row'), true);
    assert.equal(await text(page, 'win-name'), 'автоматически');
    await pollAs(page, PROC);
    assert.deepEqual(await card(page), { chip: 'Отправляю итог…', chipLive: false, time: '00:00:00',
      hint: 'Досылаю последние секунды…', disabled: true, body: false, tabLive: false, cardLive: false, btnLive: false });
    // Past 99 hours the clock takes a third hour digit; an unknown state paints as idle.
    await pollAs(page, { ...REC, seconds: 360000 });
    assert.equal(await text(page, 'rec-time'), '100:00:00');
    await pollAs(page, { ...IDLE, state: 'paused', can_pick_window: false });
    assert.equal((await card(page)).chip, 'Готово к записи');
    assert.equal(await visible(page, 'win-row'), false);
    await setReply(page, 'recording_state', { ok: { ...REC, window_id: 7 } });
    await page.evaluate(() => { chosenLabel = null; return poll(); });
    assert.equal(await text(page, 'win-name'), 'выбранное окно');
    await page.evaluate(() => { chosenLabel = 'Zoom — Планёрка'; paint(); });
    assert.equal(await text(page, 'win-name'), 'Zoom — Планёрка');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('clock: runs on page time between polls, a failed poll keeps it going, a good one resets it', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: REC } }));
  try {
    assert.equal(await text(page, 'rec-time'), '00:01:40');
    await setReply(page, 'recording_state', { err: 'poll failed' });
    await advance(page, 5000);
    assert.equal(await text(page, 'rec-time'), '00:01:45');
    assert.equal((await card(page)).chip, '● Идёт запись');
    assert.equal(await text(page, 'err'), '');
    await setReply(page, 'recording_state', { ok: { ...REC, seconds: 200 } });
    await advance(page, 400);
    assert.equal(await text(page, 'rec-time'), '00:03:20');
  } finally {
    await closeAll(page);
  }
});

test('info line: warnings while recording, notes otherwise, English notes from NOTES only', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE } }));
  const SYS = '⚠ Голоса собеседников не пишутся — нет доступа к системному звуку. Проверьте, что звук идёт через PulseAudio или PipeWire, и перезапустите приложение.';
  const MIC = '⚠ Ваш микрофон не пишется — разрешите доступ к микрофону.';
  const OFFLINE = '⚠ Нет связи с сервером — итог отправлю, как появится интернет';
  const cases = [
    ['ru', { ...REC, system_ok: false, mic_ok: false }, SYS + ' ' + MIC, 'info warn'],
    ['ru', { ...REC, system_ok: undefined }, SYS, 'info warn'],
    ['ru', { ...REC, note: OFFLINE }, '', 'info'],
    ['ru', { ...IDLE, note: '⚠ Ошибка при остановке — запись сохранена и будет отправлена' },
      '⚠ Ошибка при остановке — запись сохранена и будет отправлена', 'info warn'],
    ['ru', { ...PROC, note: '✓ Итог готовится — придёт через минуту' }, '✓ Итог готовится — придёт через минуту', 'info ok'],
    ['ru', { ...IDLE, note: 'Просто заметка' }, 'Просто заметка', 'info'],
    ['ru', { ...IDLE, note: '' }, '', 'info'],
    ['en', { ...IDLE, note: OFFLINE }, '⚠ No connection — the summary will be sent once you\'re online', 'info warn'],
    ['en', { ...IDLE, note: '✓ Итог готовится — придёт через минуту' }, '✓ Summary is being prepared — ready in about a minute', 'info ok'],
    ['en', { ...IDLE, note: '⚠ Не отправлено: сеть' }, '⚠ Не отправлено: сеть', 'info warn'],
    ['en', { ...IDLE, note: 'constructor' }, 'constructor', 'info'],
    ['en', { ...REC, mic_ok: false }, '⚠ Your microphone isn\'t recorded — allow microphone access.', 'info warn'],
  ];
  try {
    for (const [lang, state, want, wantCls] of cases) {
      await page.evaluate((l) => { lang = l; }, lang);
      await pollAs(page, state);
      assert.deepEqual([await text(page, 'rec-info'), await cls(page, 'rec-info')], [want, wantCls], JSON.stringify(state));
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

const meterOf = (page, key) => page.evaluate((k) => ({
  word: $(`m-${k}-s`).textContent, on: $(`bars-${k}`).classList.contains('on'), off: $(`m-${k}`).classList.contains('off'),
  heights: [...$(`bars-${k}`).children].map((i) => i.style.height),
}), key);

test('meters: the quiet threshold, history of the last 16 polls, a dead track', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE } }));
  try {
    for (const [lvl, word, on] of [[0.15, 'тишина', false], [0.1501, 'слышно', true], [undefined, 'тишина', false], [0, 'тишина', false]]) {
      await pollAs(page, { ...REC, level_mic: lvl });
      const m = await meterOf(page, 'mic');
      assert.deepEqual([m.word, m.on, m.off], [word, on, false], String(lvl));
    }
    for (const lvl of [0.5, 0.904, 0.004]) await pollAs(page, { ...REC, level_mic: lvl });
    assert.deepEqual((await meterOf(page, 'mic')).heights.slice(-4), ['12%', '50%', '90%', '12%']);

    // A track that does not record: its word, its red box, and bars that sink as zeros fill the history.
    await pollAs(page, { ...REC, level_system: 0.8 });
    await pollAs(page, { ...REC, system_ok: false, level_system: 0.8 });
    let sys = await meterOf(page, 'sys');
    assert.deepEqual([sys.word, sys.on, sys.off, sys.heights.slice(-2)], ['не пишется', false, true, ['80%', '12%']]);
    for (let i = 0; i < 15; i++) await pollAs(page, { ...REC, system_ok: false, level_system: 0.8 });
    sys = await meterOf(page, 'sys');
    assert.deepEqual(sys.heights, new Array(16).fill('12%'));

    // Not recording: no word, no colour, no red box, whatever the core reports.
    await pollAs(page, { ...IDLE, mic_ok: false, level_mic: 0.9 });
    const idle = await meterOf(page, 'mic');
    assert.deepEqual([idle.word, idle.on, idle.off, idle.heights.at(-1)], ['', false, false, '12%']);
  } finally {
    await closeAll(page);
  }
});

test('state changes: follow-ups at +3 s and +35 s, three list refreshes after a recording ends', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE }, recent_meetings: { ok: [] } }));
  const count = async (cmd) => (await calls(page, cmd)).length;
  try {
    await page.evaluate(() => {
      window.loads = [];
      loadTasks = (quiet) => window.loads.push(['tasks', quiet]);
      loadMeetings = () => window.loads.push(['meetings']);
    });
    // Opened idle: neither branch runs.
    await advance(page, 4600);
    assert.equal(await count('followups'), 0);
    assert.deepEqual(await page.evaluate(() => window.loads), []);

    // Page time 4.8 s: the poll sees the recording. Follow-ups at 7.8 s and 39.8 s, and from the
    // 20 s timer (which runs from page load) at 20 s and 40 s.
    await setReply(page, 'recording_state', { ok: REC });
    const seen = [];
    for (const step of [400, 2700, 200, 12000, 200, 19600, 200, 200]) {
      await advance(page, step);
      seen.push(await count('followups'));
    }
    assert.deepEqual(seen, [0, 0, 1, 1, 2, 2, 3, 4]);

    // recording → processing → idle (seen at 40.8 s): refreshes at 43.8, 85.8 and 130.8 s.
    await page.evaluate(() => setTab('meetings'));
    await setReply(page, 'recording_state', { ok: PROC });
    await advance(page, 400);
    await setReply(page, 'recording_state', { ok: IDLE });
    await advance(page, 400);
    await page.evaluate(() => { window.loads = []; });
    // Counted by the meetings list: the tasks also reload on their own 120 s timer.
    const loads = [];
    for (const step of [2800, 200, 41800, 200, 44800, 200]) {
      await advance(page, step);
      loads.push(await page.evaluate(() => window.loads.filter(([what]) => what === 'meetings').length));
    }
    assert.deepEqual(loads, [0, 1, 1, 2, 2, 3]);
    assert.deepEqual(await page.evaluate(() => window.loads.slice(0, 2)), [['meetings'], ['tasks', true]]);
    assert.equal(await count('followups'), 4, 'the change to idle hides the box without asking the core');
  } finally {
    await closeAll(page);
  }
});

test('record button: start and stop, the core\'s refusal shown unchanged, then a poll', async () => {
  const refusal = 'Запись не началась: сначала войдите через Telegram в окне приложения — иначе итог некуда отправить';
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE }, start_recording_cmd: { err: refusal } }));
  try {
    const polls = (await calls(page, 'recording_state')).length;
    await page.click('#rec-btn');
    await settled(page);
    assert.equal(await text(page, 'err'), refusal);
    assert.equal(await cls(page, 'err'), 'toast bad');
    assert.equal((await calls(page, 'recording_state')).length, polls + 1);
    assert.equal(await page.evaluate(() => $('rec-btn').disabled), false);

    await setReply(page, 'start_recording_cmd', { ok: null });
    await setReply(page, 'recording_state', { ok: REC });
    await page.click('#rec-btn');
    await settled(page);
    assert.equal(await text(page, 'err'), '', 'a new click clears the old notice');
    assert.equal((await card(page)).chip, '● Идёт запись');
    await setReply(page, 'stop_recording_cmd', { hold: true });
    await page.click('#rec-btn');
    assert.equal(await page.evaluate(() => $('rec-btn').disabled), true, 'guarded until the next poll');
    await setReply(page, 'recording_state', { ok: PROC });
    await settle(page, 'stop_recording_cmd', { ok: null });
    assert.equal((await calls(page, 'start_recording_cmd')).length, 2);
    assert.equal((await calls(page, 'stop_recording_cmd')).length, 1);
    assert.equal(await page.evaluate(() => $('rec-btn').disabled), true);
  } finally {
    await closeAll(page);
  }
});

test('recent meetings: first 6 in order, none, a failed load keeps the list, rows open the meeting', async () => {
  const list = Array.from({ length: 8 }, (_, i) => ({ ...MEETING, id: 'm' + i, title: 'Встреча ' + i }));
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE }, recent_meetings: { ok: list } }));
  try {
    const titles = () => page.evaluate(() => [...$('recent').children].map((r) => r.querySelector('b')?.textContent ?? r.textContent));
    assert.deepEqual(await titles(), ['Встреча 0', 'Встреча 1', 'Встреча 2', 'Встреча 3', 'Встреча 4', 'Встреча 5']);
    await setReply(page, 'recent_meetings', { err: 'нет сети' });
    await advance(page, 30000);
    assert.equal((await titles()).length, 6);
    assert.equal(await text(page, 'err'), '');
    await setReply(page, 'recent_meetings', { ok: [] });
    await advance(page, 30000);
    assert.deepEqual(await page.evaluate(() => [$('recent').children.length, $('recent').firstChild.className]), [1, 'empty']);
    assert.equal(await text(page, 'recent'), 'Пока нет встреч — нажмите запись на ближайшем созвоне.');

    await setReply(page, 'recent_meetings', { ok: list });
    await advance(page, 30000);
    await page.evaluate(() => { window.opened = []; openMeeting = (id) => window.opened.push(id); });
    await page.click('#recent .mt:nth-child(3)');
    assert.deepEqual(await page.evaluate(() => [tab, window.opened]), ['meetings', ['m2']]);
    assert.equal(await visible(page, 'pane-meetings'), true);
    await page.evaluate(() => setTab('rec'));
    await page.click('#all-meetings');
    assert.equal(await page.evaluate(() => tab), 'meetings');
  } finally {
    await closeAll(page);
  }
});

test('recent meetings: nothing is asked while signed out', async () => {
  const page = await openPage(browser, defaultReplies({ me: { ok: null }, recording_state: { ok: IDLE } }));
  try {
    await advance(page, 31000);
    assert.deepEqual(await calls(page, 'recent_meetings'), []);
  } finally {
    await closeAll(page);
  }
});

test('meeting row: every part, a bare row, the open meeting, English, text only', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: IDLE } }));
  const row = (m, l = 'ru') => page.evaluate(([m, l]) => {
    lang = l;
    const r = meetingRow(m, null);
    lang = 'ru';
    return { cls: r.className, tag: r.tagName, parts: [...r.children].map((c) => [c.tagName.toLowerCase(), c.className, c.textContent]),
      markup: r.querySelectorAll('img, i, b b').length };
  }, [m, l]);
  try {
    assert.deepEqual(await row(MEETING), { cls: 'mt', tag: 'BUTTON', markup: 0, parts: [
      ['b', '', 'Планёрка'], ['span', 'st done', 'готово'], ['small', '', '4 мар., 10:30 · 31 мин'],
      ['span', 'pv', 'Решили выпустить <b>версию</b>'], ['span', 'tags', '📂 Продукт✓ 3']] });
    assert.deepEqual((await row({ id: 'b', status: 'archived', started_at: '2025-03-04T07:30:00Z', duration_sec: 89, summary: [''], tasks: 0 })).parts,
      [['b', '', 'Без названия'], ['span', 'st', 'archived'], ['small', '', '4 мар., 10:30 · 1 мин']]);
    assert.equal((await row({ ...MEETING, duration_sec: 90, title: '' })).parts[2][2], '4 мар., 10:30 · 2 мин');
    assert.deepEqual((await row({ ...MEETING, status: 'failed' }, 'en')).parts.slice(1, 3),
      [['span', 'st failed', 'delayed'], ['small', '', '4 Mar, 10:30 · 31 min']]);
    // A status the page does not know never becomes one of the page's classes.
    assert.deepEqual((await row({ ...MEETING, status: 'hidden live' })).parts[1], ['span', 'st', 'hidden live']);
    await page.evaluate(() => { cur = { id: 'm1' }; });
    assert.equal((await row(MEETING)).cls, 'mt sel');
    await page.evaluate(() => { cur = null; });
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('language switch repaints the card in English', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: { ...REC, system_ok: false } } }));
  try {
    await page.click('.flag[data-lang="en"]');
    await advance(page, 400); // the meters' words come with the next poll
    assert.deepEqual(await page.evaluate(() => [$('rec-chip').textContent, $('rec-hint').textContent, $('m-mic-s').textContent,
      $('m-sys-s').textContent, $('win-name').textContent, document.querySelector('#m-mic .meter-top span').textContent]),
    ['● Recording', 'Text is sent during the meeting — the summary arrives almost instantly after you stop.', 'silence', 'not recording',
      'automatic', 'You']);
  } finally {
    await closeAll(page);
  }
});

test('narrow window: one column that scrolls, the card never squeezed', async () => {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: { ...REC, system_ok: false } },
    recent_meetings: { ok: Array.from({ length: 6 }, (_, i) => ({ ...MEETING, id: 'n' + i })) } }), { viewport: { width: 800, height: 600 } });
  try {
    const got = await page.evaluate(() => {
      const pane = document.querySelector('.rec-pane');
      const cardBox = $('rec-card').getBoundingClientRect();
      const side = $('recent-box').getBoundingClientRect();
      return { clipped: $('rec-card').scrollHeight > $('rec-card').clientHeight, below: side.top >= cardBox.bottom,
        scrolls: pane.scrollHeight > pane.clientHeight };
    });
    assert.deepEqual(got, { clipped: false, below: true, scrolls: true });
  } finally {
    await closeAll(page);
  }
});
