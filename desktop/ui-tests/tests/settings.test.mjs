// Settings modal: account row, save, chats, log sending, closing, sign-out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultReplies, calls, setReply, settle, settled, advance, visible, text, closeAll, SETTINGS, ME } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const CHATS = [
  { id: -1001234567890, title: 'Команда', kind: 'supergroup', auto_keywords: 'планёрка, ретро' },
  { id: 42, title: '<img src=x onerror="window.__pwned=1">', kind: 'group', auto_keywords: '*' },
];

async function openSettings(page) {
  await page.click('#open-settings');
  await settled(page);
  assert.equal(await visible(page, 'settings'), true);
}

test('account row: name, else e-mail, else "Telegram"; bot name; link state', async () => {
  const cases = [
    [{ ...ME }, ME.name, 'Подключить Telegram', 'Добавьте @vornic_bot в рабочий чат — итоги можно отправлять туда кнопкой или автоматически.'],
    [{ ...ME, name: '', telegram_linked: true }, ME.email, 'Telegram подключён ✓', null],
    [{ ...ME, name: null, email: null, bot_username: '' }, 'Telegram', null,
      'Добавьте bot в рабочий чат — итоги можно отправлять туда кнопкой или автоматически.'],
    [{ ...ME, name: '<script>window.__pwned=1</script>' }, '<script>window.__pwned=1</script>', null, null],
  ];
  for (const [me, name, link, help] of cases) {
    const page = await openPage(browser, defaultReplies({ me: { ok: me } }));
    try {
      assert.equal(await text(page, 'acc-name'), name);
      if (link) assert.equal(await text(page, 'tg-link'), link);
      if (help) assert.equal(await text(page, 'chats-help'), help);
      assert.deepEqual(await page.evaluate(() => [$('acc-name').children.length, window.__pwned]), [0, undefined]);
    } finally {
      await closeAll(page);
    }
  }
});

test('opening loads the chats; close button, backdrop and Escape close; inside click does not', async () => {
  const page = await openPage(browser, defaultReplies({ chats: { ok: CHATS } }));
  try {
    assert.equal(await visible(page, 'settings'), false);
    await openSettings(page);
    assert.equal((await calls(page, 'chats')).length, 2);
    await page.click('#settings .sheet h2');
    assert.equal(await visible(page, 'settings'), true);
    await page.click('#settings', { position: { x: 5, y: 5 } });
    assert.equal(await visible(page, 'settings'), false);
    await openSettings(page);
    await page.fill('#name', 'несохранённое');
    await page.keyboard.press('Escape');
    assert.equal(await visible(page, 'settings'), false);
    await openSettings(page);
    // Closing keeps the form; opening does not re-read it.
    assert.equal(await page.inputValue('#name'), 'несохранённое');
    await page.click('#settings-close');
    assert.equal(await visible(page, 'settings'), false);
    // Escape closes every modal at once, the window chooser too.
    await page.evaluate(() => { $('picker').classList.remove('hidden'); $('settings').classList.remove('hidden'); });
    await page.keyboard.press('Escape');
    assert.deepEqual([await visible(page, 'picker'), await visible(page, 'settings')], [false, false]);
  } finally {
    await closeAll(page);
  }
});

test('save sends the form as typed with the current language; mark for 1.5 s; settings re-read', async () => {
  const page = await openPage(browser, defaultReplies());
  try {
    await page.click('.flag[data-lang=en]');
    await openSettings(page);
    await page.fill('#name', '  Anya ');
    await page.evaluate(() => { document.querySelector('.adv').open = true; });
    await page.fill('#server', 'http://127.0.0.1:8000/ ');
    await page.fill('#model', '');
    await page.check('#keep');
    await setReply(page, 'get_settings', { ok: { ...SETTINGS, user_name: '  Anya ' } });
    await page.click('#save');
    await settled(page);
    assert.deepEqual(await calls(page, 'save_settings'), [{
      settings: { user_name: '  Anya ', server_url: 'http://127.0.0.1:8000/ ', model_path: '', keep_audio: true, ui_lang: 'en' },
    }]);
    assert.equal(await text(page, 'saved'), 'Saved ✓');
    assert.equal(await visible(page, 'settings'), true);
    assert.equal(await page.evaluate(() => [settings.user_name, colorOf('  Anya ')].join('|')), '  Anya |#f5c46b');
    await advance(page, 1400);
    assert.equal(await text(page, 'saved'), 'Saved ✓');
    await advance(page, 200);
    assert.equal(await text(page, 'saved'), '');
  } finally {
    await closeAll(page);
  }
});

test('save failure: the core message, nothing stored on the page, input kept', async () => {
  const page = await openPage(browser, defaultReplies({ save_settings: { err: 'Permission denied (os error 13)' } }));
  try {
    await openSettings(page);
    await page.fill('#name', 'Новое имя');
    await page.click('#save');
    await settled(page);
    assert.equal(await text(page, 'err'), 'Permission denied (os error 13)');
    assert.equal(await text(page, 'saved'), '');
    assert.equal(await page.inputValue('#name'), 'Новое имя');
    assert.equal(await page.evaluate(() => settings.user_name), SETTINGS.user_name);
    assert.equal((await calls(page, 'get_settings')).length, 1);
  } finally {
    await closeAll(page);
  }
});

test('chats: titles as text, rule saved per card, disconnect without a question', async () => {
  const page = await openPage(browser, defaultReplies({ chats: { ok: CHATS } }));
  try {
    await openSettings(page);
    const cards = () => page.evaluate(() => [...document.querySelectorAll('#chats .chat')].map((c) => ({
      title: c.querySelector('b').textContent, words: c.querySelector('input').value,
      buttons: [...c.querySelectorAll('button')].map((b) => b.textContent),
    })));
    assert.deepEqual(await cards(), [
      { title: 'Команда', words: 'планёрка, ретро', buttons: ['Отключить', 'Сохранить'] },
      { title: CHATS[1].title, words: '*', buttons: ['Отключить', 'Сохранить'] },
    ]);
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#chats img').length, window.__pwned]), [0, undefined]);
    assert.equal(await page.evaluate(() => document.querySelector('#chats .label').textContent),
      'Отправлять автоматически, если в названии встречи есть слова (через запятую; * — все встречи):');
    await page.fill('#chats .chat:nth-child(1) input', ' демо ,ретро ');
    await page.click('#chats .chat:nth-child(1) button:has-text("Сохранить")');
    await settled(page);
    assert.deepEqual(await calls(page, 'update_chat'), [{ id: -1001234567890, autoKeywords: ' демо ,ретро ' }]);
    assert.deepEqual((await cards()).map((c) => c.buttons[1]), ['Сохранено ✓', 'Сохранить']);
    await setReply(page, 'update_chat', { err: 'HTTP 500' });
    await page.click('#chats .chat:nth-child(2) button:has-text("Сохранить")');
    await settled(page);
    assert.equal(await text(page, 'err'), 'HTTP 500');
    assert.deepEqual((await cards()).map((c) => c.buttons[1]), ['Сохранено ✓', 'Сохранить']);
    // Disconnect: failure keeps the card, success reloads the list.
    await setReply(page, 'remove_chat', { err: 'HTTP 404' });
    await page.click('#chats .chat:nth-child(2) button:has-text("Отключить")');
    await settled(page);
    assert.equal(await text(page, 'err'), 'HTTP 404');
    assert.equal((await cards()).length, 2);
    await setReply(page, 'remove_chat', { ok: null });
    await setReply(page, 'chats', { ok: [CHATS[0]] });
    await page.click('#chats .chat:nth-child(2) button:has-text("Отключить")');
    await settled(page);
    assert.deepEqual(await calls(page, 'remove_chat'), [{ id: 42 }, { id: 42 }]);
    assert.deepEqual((await cards()).map((c) => c.title), ['Команда']);
    // A failing reload keeps what is shown; an empty list says so.
    await setReply(page, 'chats', { err: 'сеть' });
    await page.click('#settings-close');
    await openSettings(page);
    assert.deepEqual((await cards()).map((c) => c.title), ['Команда']);
    await setReply(page, 'chats', { ok: [] });
    await page.click('#settings-close');
    await openSettings(page);
    assert.equal(await page.evaluate(() => $('chats').textContent), 'Пока нет подключённых чатов.');
  } finally {
    await closeAll(page);
  }
});

test('offline main view: the modal opens empty and loads no chats', async () => {
  const page = await openPage(browser, defaultReplies({ me: { err: 'сеть' } }));
  try {
    await openSettings(page);
    assert.deepEqual([await text(page, 'acc-name'), await text(page, 'tg-link'), await text(page, 'chats')], ['', '', '']);
    assert.equal((await calls(page, 'chats')).length, 0);
  } finally {
    await closeAll(page);
  }
});

test('send log: trimmed note, button guarded, number shown; failure keeps the note', async () => {
  const page = await openPage(browser, defaultReplies({ send_log: { hold: true } }));
  try {
    await openSettings(page);
    await page.fill('#log-note', '  не пишется звук \n');
    await page.click('#send-log');
    await settled(page);
    assert.deepEqual(await calls(page, 'send_log'), [{ note: 'не пишется звук' }]);
    assert.equal(await text(page, 'log-sent'), 'Отправляю…');
    assert.equal(await page.evaluate(() => $('send-log').disabled), true);
    await settle(page, 'send_log', { ok: 1234 });
    assert.equal(await text(page, 'log-sent'), 'Отправлено (№1234). Посмотрим и ответим.');
    assert.deepEqual(await page.evaluate(() => [$('log-note').value, $('send-log').disabled]), ['', false]);
    // An empty note is sent empty.
    await page.click('#send-log');
    await settled(page);
    assert.deepEqual((await calls(page, 'send_log'))[1], { note: '' });
    await settle(page, 'send_log', { ok: 0 });
    assert.equal(await text(page, 'log-sent'), 'Отправлено (№0). Посмотрим и ответим.');
    await page.fill('#log-note', 'опять');
    await page.click('#send-log');
    await settled(page);
    await settle(page, 'send_log', { err: 'нет папки журнала' });
    assert.equal(await text(page, 'err'), 'нет папки журнала');
    assert.deepEqual(await page.evaluate(() => [$('log-note').value, $('log-sent').textContent, $('send-log').disabled]), ['опять', '', false]);
  } finally {
    await closeAll(page);
  }
});

test('Telegram link opens the returned address; failures shown', async () => {
  const page = await openPage(browser, defaultReplies({ telegram_link: { ok: 'https://t.me/vornic_bot?start=abc' } }));
  try {
    await openSettings(page);
    await page.click('#tg-link');
    await settled(page);
    assert.deepEqual(await calls(page, 'open_url'), [{ url: 'https://t.me/vornic_bot?start=abc' }]);
    await setReply(page, 'telegram_link', { ok: '' });
    await setReply(page, 'open_url', { err: 'разрешены только http(s)-ссылки' });
    await page.click('#tg-link');
    await settled(page);
    assert.equal(await text(page, 'err'), 'разрешены только http(s)-ссылки');
    await setReply(page, 'telegram_link', { err: 'HTTP 401' });
    await page.click('#tg-link');
    await settled(page);
    assert.equal(await text(page, 'err'), 'HTTP 401');
    assert.equal((await calls(page, 'open_url')).length, 2);
    assert.equal(await text(page, 'tg-link'), 'Подключить Telegram');
  } finally {
    await closeAll(page);
  }
});

test('sign-out forgets the account and shows the sign-in view', async () => {
  const page = await openPage(browser, defaultReplies());
  try {
    await openSettings(page);
    await setReply(page, 'me', { ok: null });
    await page.click('#logout');
    await settled(page);
    assert.equal((await calls(page, 'logout')).length, 1);
    assert.equal(await visible(page, 'settings'), false);
    assert.equal(await visible(page, 'login-view'), true);
    for (const id of ['main-view', 'tabs', 'open-settings']) assert.equal(await visible(page, id), false, id);
    assert.equal(await page.evaluate(() => me), null);
  } finally {
    await closeAll(page);
  }
});
