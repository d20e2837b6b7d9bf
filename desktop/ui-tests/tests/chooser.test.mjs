// Window chooser: cards, tabs, selection, confirming through choose_window, the no-access view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultReplies, calls, setReply, settle, settled, visible, text, closeAll } from './harness.mjs';
import { IDLE, REC } from './recorder.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const WINDOWS = [
  { id: 42, app: 'Zoom', title: 'Планёрка', suggested: true, on_screen: true, icon: PNG, thumb: PNG },
  { id: 43, app: 'Firefox', title: 'Firefox', suggested: false, on_screen: true, icon: PNG },
  { id: 44, app: 'Терминал', title: '', suggested: false, on_screen: true },
  { id: 45, app: 'Telegram', title: 'Чат', suggested: false, on_screen: false, icon: PNG },
];

const cards = (page) => page.evaluate(() => [...$('grid').children].map((c) => {
  if (!c.classList.contains('win')) return [c.className, c.textContent];
  const shot = c.querySelector('.shot');
  const well = [...shot.children].map((x) => (x.tagName === 'IMG' ? 'img.' + x.className : x.className + ':' + x.textContent));
  const cap = [...c.querySelector('.cap').children].map((x) => (x.tagName === 'IMG' ? 'icon' : x.textContent));
  return [c.className, well, cap, c.querySelector('.sub')?.textContent ?? null];
}));
const foot = (page) => page.evaluate(() => [$('pick-sel').textContent, $('pick-ok').disabled]);

async function chooser(state, extra = {}) {
  const page = await openPage(browser, defaultReplies({ recording_state: { ok: state }, list_windows: { ok: WINDOWS }, ...extra }));
  await page.click('#pick');
  await settled(page);
  return page;
}

test('cards: the automatic card first, previews, badges, captions, the tabs', async () => {
  const page = await chooser(IDLE);
  try {
    assert.equal(await visible(page, 'picker'), true);
    const auto = ['win auto sel', ['ph:✨'], ['Определять автоматически'], 'Сами найдём Zoom, Meet, Телемост…'];
    const zoom = ['win', ['img.th', 'badge:похоже на встречу'], ['icon', 'Zoom'], 'Планёрка'];
    const firefox = ['win', ['img.ic-big'], ['icon', 'Firefox'], null];
    const terminal = ['win', ['ph:▭'], ['Терминал'], null];
    assert.deepEqual(await cards(page), [auto, zoom, firefox, terminal]);
    assert.deepEqual(await foot(page), ['Определять автоматически', false]);
    assert.equal(await page.evaluate(() => document.querySelector('#picker [data-pf="main"]').classList.contains('on')), true);

    await page.click('#picker [data-pf="all"]');
    assert.deepEqual((await cards(page)).at(-1), ['win', ['img.ic-big', 'hid:свёрнуто'], ['icon', 'Telegram'], 'Чат']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#picker [data-pf]')].map((b) => b.className)), ['', 'on']);
    assert.equal((await calls(page, 'list_windows')).length, 1, 'a tab switch does not load again');
    assert.equal(await page.evaluate(() => document.querySelector('#picker .pickwin > .muted').textContent),
      'Смотрим только на выбранное окно, чтобы понимать, кто говорит — можно переключаться на другие программы и перекрывать его. Кадры никуда не сохраняются. Встреча во вкладке браузера? Вынесите вкладку в отдельное окно.');
    assert.deepEqual(page.errors, []);
  } finally {
    await closeAll(page);
  }
});

test('choosing a window: the label, choose_window, a poll, the window row', async () => {
  const page = await chooser(REC);
  try {
    await page.click('#grid .win:nth-child(2)');
    assert.deepEqual(await foot(page), ['Zoom — Планёрка', false]);
    assert.deepEqual(await page.evaluate(() => [...$('grid').children].map((c) => c.classList.contains('sel'))), [false, true, false, false]);
    await setReply(page, 'recording_state', { ok: { ...REC, window_id: 42 } });
    const polls = (await calls(page, 'recording_state')).length;
    await page.click('#pick-ok');
    await settled(page);
    assert.deepEqual(await calls(page, 'choose_window'), [{ windowId: 42 }]);
    assert.equal(await visible(page, 'picker'), false);
    assert.equal((await calls(page, 'recording_state')).length, polls + 1);
    assert.equal(await text(page, 'win-name'), 'Zoom — Планёрка');

    // Opening again preselects the chosen window; a double click on a card confirms at once.
    await page.click('#pick');
    await settled(page);
    assert.deepEqual(await foot(page), ['Zoom — Планёрка', false]);
    await setReply(page, 'recording_state', { ok: REC });
    await page.dblclick('#grid .win.auto');
    await settled(page);
    assert.deepEqual((await calls(page, 'choose_window')).at(-1), { windowId: null });
    assert.equal(await visible(page, 'picker'), false);
    assert.deepEqual([await page.evaluate(() => chosenLabel), await text(page, 'win-name')], [null, 'автоматически']);
  } finally {
    await closeAll(page);
  }
});

test('a closed window: nothing selected, Enter does nothing; refresh keeps a listed selection', async () => {
  const page = await chooser({ ...IDLE, window_id: 99 });
  try {
    assert.deepEqual(await foot(page), ['', true]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#grid .sel').length), 0);
    await page.keyboard.press('Enter');
    await settled(page);
    assert.deepEqual(await calls(page, 'choose_window'), []);
    assert.equal(await visible(page, 'picker'), true);

    await page.click('#grid .win:nth-child(3)');
    await page.click('#refresh-win');
    await settled(page);
    assert.deepEqual(await foot(page), ['Firefox', false]);
    await setReply(page, 'list_windows', { ok: WINDOWS.slice(0, 1) });
    await page.click('#refresh-win');
    await settled(page);
    assert.deepEqual(await foot(page), ['', true]);
    await page.keyboard.press('Escape');
    assert.equal(await visible(page, 'picker'), false);
  } finally {
    await closeAll(page);
  }
});

test('empty lists: "no windows" only when the list itself is empty', async () => {
  const offscreen = [{ id: 50, app: 'Music', title: 'x', suggested: false, on_screen: false }];
  const page = await chooser(IDLE, { list_windows: { ok: [] } });
  try {
    assert.deepEqual((await cards(page)).map((c) => c[0]), ['win auto sel', 'pick-empty']);
    assert.equal((await cards(page))[1][1], 'Окон не найдено.');
    await setReply(page, 'list_windows', { ok: offscreen });
    await page.click('#refresh-win');
    await settled(page);
    assert.deepEqual((await cards(page)).map((c) => c[0]), ['win auto sel']);
  } finally {
    await closeAll(page);
  }
});

test('no access: the message and its button, the footer kept, Enter still confirms automatic', async () => {
  const page = await chooser(IDLE, { list_windows: { hold: true } });
  try {
    assert.deepEqual(await cards(page), [['pick-empty', 'Загружаю окна…']]);
    await settle(page, 'list_windows', { err: 'не найден vornic-capture' });
    assert.deepEqual(await page.evaluate(() => [$('grid').children.length, $('grid').querySelectorAll('.win').length,
      $('grid').firstChild.className, $('grid').firstChild.firstChild.textContent]),
    [1, 0, 'pick-empty', 'Нет доступа к окнам на экране. Vornic видит окна в сеансе X11 (или через XWayland) — войдите в такой сеанс и перезапустите приложение.']);
    assert.equal(await text(page, 'err'), '');
    await page.click('#grid .btn');
    await settled(page);
    assert.deepEqual(await calls(page, 'screen_access'), [{ openSettings: true }]);
    assert.equal(await visible(page, 'picker'), true);
    assert.deepEqual(await foot(page), ['', false]);
    await page.keyboard.press('Enter');
    await settled(page);
    assert.deepEqual(await calls(page, 'choose_window'), [{ windowId: null }]);
    assert.equal(await visible(page, 'picker'), false);
  } finally {
    await closeAll(page);
  }
});

test('a failed choice leaves the sheet open, with no notice', async () => {
  const page = await chooser(IDLE, { choose_window: { err: 'сбой' } });
  try {
    await page.click('#grid .win:nth-child(2)');
    await page.click('#pick-ok');
    await settled(page);
    assert.equal(await visible(page, 'picker'), true);
    assert.equal(await text(page, 'err'), '');
    assert.equal(await page.evaluate(() => chosenLabel), null);
    // Closing without a choice: the close button, Cancel, the darkened layer.
    for (const close of ['#pick-close', '#pick-cancel']) {
      await page.click(close);
      assert.equal(await visible(page, 'picker'), false, close);
      await page.click('#pick');
      await settled(page);
    }
    await page.mouse.click(5, 5);
    assert.equal(await visible(page, 'picker'), false);
    assert.equal((await calls(page, 'choose_window')).length, 1);
  } finally {
    await closeAll(page);
  }
});

test('hostile titles render as text; only data:image/ addresses become images', async () => {
  const hostile = [
    { id: 60, app: '<img src=x onerror="window.pwned=1">', title: '<b>bold</b>', suggested: false, on_screen: true,
      icon: 'javascript:window.pwned=2', thumb: 'http://vornic.test/evil.png' },
    { id: 61, app: 'Svg', title: '', suggested: false, on_screen: true, thumb: 'DATA:image/png;base64,AAAA', icon: ' data:image/png;base64,AAAA' },
  ];
  const page = await chooser(IDLE, { list_windows: { ok: hostile } });
  try {
    await settled(page);
    assert.deepEqual((await cards(page)).slice(1), [
      ['win', ['ph:▭'], ['<img src=x onerror="window.pwned=1">'], '<b>bold</b>'],
      ['win', ['ph:▭'], ['Svg'], null],
    ]);
    assert.equal(await page.evaluate(() => $('picker').querySelectorAll('img').length), 0);
    await page.click('#grid .win:nth-child(2)');
    assert.equal(await text(page, 'pick-sel'), '<img src=x onerror="window.pwned=1"> — <b>bold</b>');
    assert.equal(await page.evaluate(() => window.pwned), undefined);
  } finally {
    await closeAll(page);
  }
});

test('English texts of the chooser', async () => {
  const page = await openPage(browser, defaultReplies({ get_settings: { ok: { ui_lang: 'en' } }, recording_state: { ok: IDLE },
    list_windows: { ok: [{ ...WINDOWS[3] }] } }));
  try {
    await page.click('#pick');
    await settled(page);
    await page.click('#picker [data-pf="all"]');
    assert.deepEqual(await cards(page), [['win auto sel', ['ph:✨'], ['Detect automatically'], 'We\'ll find Zoom, Meet, Teams…'],
      ['win', ['img.ic-big', 'hid:minimised'], ['icon', 'Telegram'], 'Чат']]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#picker .pick-foot button, #picker h2, #picker [data-pf]')]
      .map((b) => b.textContent)), ['Where is the meeting?', 'Open windows', 'All windows', 'Refresh', 'Cancel', 'Choose']);
  } finally {
    await closeAll(page);
  }
});
