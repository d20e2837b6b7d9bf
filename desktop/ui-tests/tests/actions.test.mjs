// The meeting's action bar: plain text, copy, Markdown file, share menu, web page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, calls, setReply, settled, advance, text, closeAll } from './harness.mjs';
import { DETAIL, meetingsPage, openM, pages } from './meetings-data.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const toastOf = (page) => page.evaluate(() => [$('err').textContent, $('err').className]);

test('plainSummary: sections, entry lines, fall-backs and the language', async () => {
  const page = await meetingsPage(browser);
  try {
    const cases = [
      ['only a summary', 'ru', { title: 'Планёрка', summary: ['A', 'B'] }, 'Планёрка\n\nКратко\n• A\n• B'],
      ['no title: the first heading leads', 'ru', { summary: ['A'], open_questions: ['Q'] }, 'Кратко\n• A\n\nОткрытые вопросы\n? Q'],
      ['nothing at all', 'ru', {}, ''],
      ['action items with and without owner, date and due text', 'ru', { action_items: [
        { owner: 'Иван', task: 'Отчёт', due_date: '2025-03-07' }, { task: 'Отчёт' }, { task: 'Демо', due_text: 'к пятнице' }] },
      'Задачи\n— Иван — Отчёт — 7 мар.\n— кто? — Отчёт — без срока\n— кто? — Демо — к пятнице'],
      // The server's order, not the sorted one of the result sub-view; an unknown status is written as it is.
      ['follow-ups', 'ru', { follow_up: [{ item: 'Бюджет', status: 'discussed', note: 'ждём цифры' }, { item: 'Найм', status: 'paused' },
        { item: 'Сроки', status: 'not_mentioned' }] },
      'С прошлой встречи\n• Бюджет (обсудили) — ждём цифры\n• Найм (paused)\n• Сроки (не прозвучало)'],
      ['every section in order', 'ru', { title: 'T', open_questions: ['Q'], decisions: ['D'], follow_up: [{ item: 'F', status: 'closed' }],
        action_items: [{ owner: 'A', task: 'X' }], summary: ['S'] },
      'T\n\nКратко\n• S\n\nС прошлой встречи\n• F (закрыто)\n\nРешения\n✔ D\n\nЗадачи\n— A — X — без срока\n\nОткрытые вопросы\n? Q'],
      ['English', 'en', { title: 'T', summary: ['S'], follow_up: [{ item: 'F', status: 'not_mentioned' }], decisions: ['D'],
        action_items: [{ task: 'X', due_date: '2025-03-07' }, { task: 'Y' }], open_questions: ['Q'] },
      'T\n\nSummary\n• S\n\nFrom the last meeting\n• F (not mentioned)\n\nDecisions\n✔ D\n\nAction items\n— who? — X — 7 Mar\n— who? — Y — no deadline\n\nOpen questions\n? Q'],
    ];
    for (const [name, lang, result, want] of cases) {
      assert.equal(await page.evaluate(([l, r]) => { lang = l; const s = plainSummary(r); lang = 'ru'; return s; }, [lang, result]), want, name);
    }
  } finally {
    await closeAll(page);
  }
});

test('copy: the clipboard, else the copy command; a notice of failure when both fail', async () => {
  const page = await meetingsPage(browser);
  try {
    await openM(page);
    const setClipboard = (ok, command) => page.evaluate(([o, c]) => {
      window.__copied = [];
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: {
        writeText: (s) => (o ? (window.__copied.push(s), Promise.resolve()) : Promise.reject(new DOMException('denied', 'NotAllowedError'))) } });
      document.execCommand = (name) => {
        window.__copied.push(name + ':' + document.body.lastElementChild.value);
        if (c === 'throw') throw new Error('no');
        return c;
      };
    }, [ok, command]);
    const areas = () => page.evaluate(() => document.querySelectorAll('textarea').length);
    const before = await areas();
    const plain = await page.evaluate(() => plainSummary(cur.result));
    assert.ok(plain.startsWith('Планёрка по релизу\n\nКратко\n• Релиз в пятницу'), plain);
    for (const [ok, command, copied, notice] of [
      [true, true, [plain], ['Итог скопирован ✓', 'toast']],
      [false, true, ['copy:' + plain], ['Итог скопирован ✓', 'toast']],
      [false, false, ['copy:' + plain], ['Не удалось скопировать итог', 'toast bad']],
      [false, 'throw', ['copy:' + plain], ['Не удалось скопировать итог', 'toast bad']],
    ]) {
      await setClipboard(ok, command);
      await page.click('.mv-actions .btn:nth-child(1)');
      await settled(page);
      assert.deepEqual(await page.evaluate(() => window.__copied), copied);
      assert.deepEqual(await toastOf(page), notice);
      assert.equal(await areas(), before);
    }
    await page.click('.flag[data-lang=en]');
    await page.click('.mv-actions .btn:nth-child(1)');
    await settled(page);
    assert.deepEqual(await toastOf(page), ['Couldn\'t copy the summary', 'toast bad']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('save: the Markdown example byte for byte; the core names the second file', async () => {
  const result = { title: 'Планёрка', summary: ['A', 'B'], decisions: ['C'] };
  const page = await meetingsPage(browser, {
    meeting_detail: { ok: { ...DETAIL, result } },
    meeting_transcript: { ok: { total: 2, segments: [{ speaker: 'Я', start: 5, end: 7, text: 'Привет' },
      { speaker: 'Аня', start: 3725.9, end: 3730, text: '**жирно** <i>' }] } },
    save_text: [{ ok: '/home/anya/Downloads/Планёрка.md' }, { ok: '/home/anya/Downloads/Планёрка (2).md' }],
  });
  try {
    await openM(page);
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    const want = '# Планёрка\n\n\nКратко\n• A\n• B\n\nРешения\n✔ C\n\n## Расшифровка\n\n'
      + '**[00:05] Я:** Привет  \n**[1:02:05] Аня:** **жирно** <i>  \n';
    assert.deepEqual(await calls(page, 'save_text'), [{ name: 'Планёрка', content: want }]);
    assert.deepEqual(await toastOf(page), ['Сохранено: /home/anya/Downloads/Планёрка.md', 'toast']);
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    assert.deepEqual((await calls(page, 'save_text'))[1], { name: 'Планёрка', content: want });
    assert.deepEqual(await toastOf(page), ['Сохранено: /home/anya/Downloads/Планёрка (2).md', 'toast']);
    // The cache was loaded once and is reused.
    assert.equal((await calls(page, 'meeting_transcript')).length, 1);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('save: a result without a title keeps all its sections under the untitled word; no transcript, no section', async () => {
  const page = await meetingsPage(browser, {
    meeting_detail: { ok: { ...DETAIL, result: { summary: ['A'], decisions: ['C'] } } },
    save_text: { ok: '/tmp/meeting.md' },
  });
  try {
    await openM(page);
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    assert.deepEqual(await calls(page, 'save_text'), [{ name: 'meeting', content: '# Без названия\n\n\nКратко\n• A\n\nРешения\n✔ C\n' }]);
    // A transcript that fails to load: written without it, and only the save is reported.
    await setReply(page, 'meeting_transcript', { err: 'offline' });
    await page.evaluate(() => { tx = null; lang = 'en'; renderMeeting(); });
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    assert.deepEqual((await calls(page, 'save_text'))[1], { name: 'meeting', content: '# Untitled\n\n\nSummary\n• A\n\nDecisions\n✔ C\n' });
    assert.deepEqual(await toastOf(page), ['Saved: /tmp/meeting.md', 'toast']);
    await setReply(page, 'save_text', { err: 'нет папки «Загрузки»' });
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    assert.deepEqual(await toastOf(page), ['нет папки «Загрузки»', 'toast bad']);
  } finally {
    await closeAll(page);
  }
});

test('save: loads the whole transcript first, from another meeting\'s cache too', async () => {
  const page = await meetingsPage(browser, { meeting_transcript: pages(320), save_text: { ok: '/d/x.md' } });
  try {
    await openM(page);
    await page.evaluate(() => { tx = { id: 'other', segs: [{ speaker: 'X', start: 0, end: 1, text: 'чужое' }], total: 1 }; });
    await page.click('.mv-actions .btn:nth-child(2)');
    await settled(page);
    const [{ content }] = await calls(page, 'save_text');
    const lines = content.split('\n');
    assert.equal(lines.filter((l) => l.startsWith('**[')).length, 320);
    assert.ok(!content.includes('чужое'));
    assert.deepEqual((await calls(page, 'meeting_transcript')).map((a) => a.offset), [0, 150, 300]);
  } finally {
    await closeAll(page);
  }
});

test('share: the menu under its button, no chats line, outside click closes, a chat gets the meeting', async () => {
  const page = await meetingsPage(browser, { chats: { ok: [] } });
  try {
    await openM(page);
    const menu = () => page.evaluate(() => {
      const m = document.querySelector('.mv-actions .menu');
      return m && { text: m.innerText, left: m.style.left, buttons: m.querySelectorAll('button').length };
    });
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    const left = await page.evaluate(() => document.querySelector('.mv-actions .btn:nth-child(3)').offsetLeft + 'px');
    assert.deepEqual(await menu(), { left, buttons: 0,
      text: 'Добавьте бота в рабочий чат Telegram — он появится здесь. Подробнее в настройках.' });
    await advance(page, 1);
    // A click inside the menu keeps it; one outside closes it.
    await page.click('.mv-actions .menu');
    assert.notEqual(await menu(), null);
    await page.click('.mv-title');
    assert.equal(await menu(), null);
    // The button opens and closes it; a failing chat list reads as none.
    await setReply(page, 'chats', { err: 'offline' });
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    assert.equal((await menu()).buttons, 0);
    await advance(page, 1);
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    assert.equal(await menu(), null);

    await setReply(page, 'chats', { ok: [{ id: -1001234567890, title: 'Команда', kind: 'supergroup', auto_keywords: '' },
      { id: 42, title: '<b>Sales</b>', kind: 'group', auto_keywords: '*' }] });
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    assert.deepEqual(await menu(), { left, buttons: 2, text: 'Команда\n<b>Sales</b>' });
    await page.click('.mv-actions .menu button:nth-child(2)');
    await settled(page);
    assert.equal(await menu(), null);
    assert.deepEqual(await calls(page, 'share_meeting'), [{ id: 'm1', chatIds: [42] }]);
    assert.deepEqual(await toastOf(page), ['Отправлено в «<b>Sales</b>» ✓', 'toast']);
    await setReply(page, 'share_meeting', { err: 'HTTP 403: нет доступа' });
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    await page.click('.mv-actions .menu button:nth-child(1)');
    await settled(page);
    assert.deepEqual((await calls(page, 'share_meeting'))[1], { id: 'm1', chatIds: [-1001234567890] });
    assert.deepEqual(await toastOf(page), ['HTTP 403: нет доступа', 'toast bad']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('web: opens the meeting\'s address; a refusal is not reported; the bar shows without an address too', async () => {
  const page = await meetingsPage(browser, { open_url: { err: 'разрешены только http(s)-ссылки' } });
  try {
    await openM(page);
    await page.click('.mv-actions .btn:nth-child(4)');
    await setReply(page, 'meeting_detail', { ok: { ...DETAIL, web_url: undefined } });
    await openM(page);
    await page.click('.mv-actions .btn:nth-child(4)');
    await settled(page);
    assert.deepEqual(await calls(page, 'open_url'), [{ url: 'https://vornic.example/m/m1' }, { url: '' }]);
    assert.equal(await text(page, 'err'), '');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.mv-actions .btn svg')].map((s) => s.getAttribute('viewBox'))),
      ['0 0 24 24', '0 0 24 24', '0 0 24 24', '0 0 24 24']);
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});
