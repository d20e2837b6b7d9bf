// Sign-in view: Telegram, login and password, the hidden e-mail block, the log link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultReplies, calls, setReply, settle, settled, visible, text, closeAll, ME } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const signedOut = (extra = {}) => defaultReplies({ me: { ok: null }, ...extra });

async function signInPage(extra) {
  const page = await openPage(browser, signedOut(extra));
  assert.equal(await visible(page, 'login-view'), true);
  return page;
}

test('password sign-in: fields checked by the page, sent trimmed/as typed', async (t) => {
  const page = await signInPage({ password_auth: { err: 'Неверный логин или пароль' } });
  try {
    for (const [login, pass] of [['', ''], ['   ', 'secret1'], ['anya', '']]) {
      await t.test(`refused: ${JSON.stringify([login, pass])}`, async () => {
        await page.fill('#pw-login', login);
        await page.fill('#pw-pass', pass);
        await page.click('#pw-in');
        await settled(page);
        assert.equal(await text(page, 'err'), 'Введите логин и пароль');
        assert.deepEqual(await calls(page, 'password_auth'), []);
      });
    }
    await page.fill('#pw-login', '  anya  ');
    await page.fill('#pw-pass', '   ');
    await page.click('#pw-in');
    await settled(page);
    await page.click('#pw-new');
    await settled(page);
    await page.press('#pw-pass', 'Enter');
    await settled(page);
    await page.press('#pw-login', 'Enter');
    await settled(page);
    assert.deepEqual(await calls(page, 'password_auth'), [
      { login: 'anya', password: '   ', create: false },
      { login: 'anya', password: '   ', create: true },
      { login: 'anya', password: '   ', create: false },
    ]);
    // The core's message is shown unchanged; fields kept; buttons back.
    assert.equal(await text(page, 'err'), 'Неверный логин или пароль');
    assert.equal(await page.evaluate(() => $('err').className), 'toast bad');
    assert.deepEqual(await page.evaluate(() => [$('pw-pass').value, $('pw-login').value, $('pw-in').disabled, $('pw-new').disabled]),
      ['   ', '  anya  ', false, false]);
  } finally {
    await closeAll(page);
  }
});

test('password sign-in: each core message shows unchanged', async () => {
  const page = await signInPage();
  try {
    for (const msg of ['Такой логин уже занят — выберите другой или войдите', 'Слишком много попыток, попробуйте позже',
      'Логин — от 3 символов (латиница, цифры, . _ - @), пароль — от 6 символов', 'логин: <b>плохой</b>']) {
      await setReply(page, 'password_auth', { err: msg });
      await page.fill('#pw-login', 'anya');
      await page.fill('#pw-pass', 'secret1');
      await page.click('#pw-new');
      await settled(page);
      assert.equal(await text(page, 'err'), msg);
      assert.equal(await page.evaluate(() => $('err').children.length), 0);
    }
  } finally {
    await closeAll(page);
  }
});

test('password sign-in: buttons disabled while the call runs, success empties the password and shows the main view', async () => {
  const page = await signInPage({ password_auth: { hold: true } });
  try {
    await page.evaluate(() => toast('старое'));
    await page.fill('#pw-login', 'anya');
    await page.fill('#pw-pass', 'secret1');
    await page.click('#pw-in');
    await settled(page);
    assert.equal(await text(page, 'err'), '');
    assert.deepEqual(await page.evaluate(() => [$('pw-in').disabled, $('pw-new').disabled]), [true, true]);
    await setReply(page, 'me', { ok: ME });
    await settle(page, 'password_auth', { ok: null });
    assert.deepEqual(await page.evaluate(() => [$('pw-in').disabled, $('pw-new').disabled, $('pw-pass').value, $('pw-login').value]),
      [false, false, '', 'anya']);
    for (const id of ['main-view', 'tabs', 'open-settings', 'pane-rec']) assert.equal(await visible(page, id), true, id);
    assert.equal(await visible(page, 'login-view'), false);
    assert.equal(await text(page, 'acc-name'), ME.name);
    assert.equal((await calls(page, 'chats')).length, 1);
  } finally {
    await closeAll(page);
  }
});

test('Telegram: note while waiting, superseded attempt shows nothing, latest error unchanged', async () => {
  const page = await signInPage({ telegram_login: { hold: true } });
  try {
    await page.click('#tg-login');
    await settled(page);
    assert.equal(await text(page, 'tg-wait'), 'Откроется Telegram — нажмите там Start, затем «Войти». Жду подтверждения… Telegram не открылся — нажмите кнопку ещё раз.');
    await page.click('#tg-login');
    await settled(page);
    assert.equal(await page.evaluate(() => $('tg-login').disabled), false);
    // The core ends the older wait with an empty message; a late real error of it is dropped too.
    await settle(page, 'telegram_login', { err: '' });
    assert.equal(await text(page, 'err'), '');
    assert.notEqual(await text(page, 'tg-wait'), '');
    await page.click('#tg-login');
    await settled(page);
    await settle(page, 'telegram_login', { err: 'Время на подтверждение вышло, попробуйте ещё раз' });
    assert.equal(await text(page, 'err'), '');
    assert.notEqual(await text(page, 'tg-wait'), '');
    await settle(page, 'telegram_login', { err: 'Вход отклонён в Telegram' });
    assert.equal(await text(page, 'err'), 'Вход отклонён в Telegram');
    assert.equal(await text(page, 'tg-wait'), '');
    assert.equal((await calls(page, 'telegram_login')).length, 3);
    assert.deepEqual(await calls(page, 'telegram_login'), [undefined, undefined, undefined]);
  } finally {
    await closeAll(page);
  }
});

test('Telegram: other messages unchanged; success signs in', async () => {
  const page = await signInPage();
  try {
    for (const msg of ['Время на подтверждение вышло, попробуйте ещё раз', 'разрешены только http(s)-ссылки']) {
      await setReply(page, 'telegram_login', { err: msg });
      await page.click('#tg-login');
      await settled(page);
      assert.equal(await text(page, 'err'), msg);
      assert.equal(await text(page, 'tg-wait'), '');
    }
    await setReply(page, 'telegram_login', { ok: null });
    await setReply(page, 'me', { ok: ME });
    await page.click('#tg-login');
    await settled(page);
    assert.equal(await text(page, 'err'), '');
    assert.equal(await visible(page, 'main-view'), true);
    assert.equal(await visible(page, 'login-view'), false);
  } finally {
    await closeAll(page);
  }
});

test('e-mail block: hidden for good, its wiring works', async () => {
  const page = await signInPage({ login: { ok: '123456' }, verify: { err: 'Неверный или просроченный код' } });
  try {
    assert.equal(await page.evaluate(() => document.querySelector('.other').getClientRects().length), 0);
    await page.evaluate(() => { $('email').value = 'a@b.c'; $('send').click(); });
    await settled(page);
    assert.deepEqual(await calls(page, 'login'), [{ email: 'a@b.c' }]);
    assert.deepEqual(await page.evaluate(() => [$('code-box').classList.contains('hidden'), $('code').value]), [false, '123456']);
    await page.evaluate(() => { $('code').value = '654321'; $('verify').click(); });
    await settled(page);
    assert.deepEqual(await calls(page, 'verify'), [{ email: 'a@b.c', code: '654321' }]);
    assert.equal(await text(page, 'err'), 'Неверный или просроченный код');
    await setReply(page, 'verify', { ok: null });
    await setReply(page, 'me', { ok: ME });
    await page.evaluate(() => $('verify').click());
    await settled(page);
    assert.equal(await visible(page, 'main-view'), true);
    assert.equal(await page.evaluate(() => document.querySelector('.other').classList.contains('hidden')), true);
    await setReply(page, 'login', { err: 'Слишком много попыток, попробуйте позже' });
    await page.evaluate(() => $('send').click());
    await settled(page);
    assert.equal(await text(page, 'err'), 'Слишком много попыток, попробуйте позже');
  } finally {
    await closeAll(page);
  }
});

test('log link on the sign-in view: prompt, prefix, cancel sends nothing', async () => {
  const page = await signInPage({ send_log: { ok: 42 } });
  try {
    const answers = [' звук пропал ', '', null];
    page.on('dialog', async (d) => {
      assert.equal(d.type(), 'prompt');
      assert.equal(d.message(), 'Что случилось? (можно оставить пустым)');
      const a = answers.shift();
      if (a === null) await d.dismiss(); else await d.accept(a);
    });
    for (let i = 0; i < 3; i++) {
      await page.click('#login-log');
      await settled(page);
    }
    assert.deepEqual(await calls(page, 'send_log'), [{ note: '[экран входа]  звук пропал ' }, { note: '[экран входа] ' }]);
    assert.equal(await text(page, 'login-log-sent'), 'Отправлено (№42). Посмотрим и ответим.');
    assert.equal(new URL(page.url()).hash, '');
    await setReply(page, 'send_log', { err: 'нет папки журнала' });
    answers.push('x');
    await page.click('#login-log');
    await settled(page);
    assert.equal(await text(page, 'err'), 'нет папки журнала');
    assert.equal(await text(page, 'login-log-sent'), '');
  } finally {
    await closeAll(page);
  }
});
