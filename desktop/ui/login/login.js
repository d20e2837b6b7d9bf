// ---- view: sign-in ----
let tgTry = 0;

async function tgLogin() {
  const mine = ++tgTry;
  err();
  $('tg-wait').textContent = t('tg_wait');
  let ok = false;
  try {
    await invoke('telegram_login');
    ok = true;
  } catch (e) {
    // A superseded attempt ends with an empty message: never shown.
    if (mine === tgTry && e !== undefined && e !== null && String(e) !== '') err(e);
  }
  if (mine === tgTry) $('tg-wait').textContent = '';
  if (ok) refresh();
}

async function pwAuth(create) {
  err();
  const login = $('pw-login').value.trim();
  const password = $('pw-pass').value;
  if (!login || !password) {
    err(t('pw_need'));
    return;
  }
  $('pw-in').disabled = true;
  $('pw-new').disabled = true;
  let ok = false;
  try {
    await invoke('password_auth', { login, password, create });
    ok = true;
  } catch (e) {
    err(e);
  }
  $('pw-in').disabled = false;
  $('pw-new').disabled = false;
  if (ok) {
    $('pw-pass').value = '';
    refresh();
  }
}

async function emailSend() {
  err();
  try {
    const code = await invoke('login', { email: $('email').value });
    show('code-box', true);
    if (typeof code === 'string') $('code').value = code;
  } catch (e) {
    err(e);
  }
}

async function emailVerify() {
  err();
  try {
    await invoke('verify', { email: $('email').value, code: $('code').value });
  } catch (e) {
    err(e);
    return;
  }
  refresh();
}

function wireLogin() {
  $('tg-login').addEventListener('click', tgLogin);
  $('pw-in').addEventListener('click', () => pwAuth(false));
  $('pw-new').addEventListener('click', () => pwAuth(true));
  $('pw-pass').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') pwAuth(false);
  });
  $('send').addEventListener('click', emailSend);
  $('verify').addEventListener('click', emailVerify);
  $('login-log').addEventListener('click', (e) => {
    e.preventDefault();
    const note = prompt(t('support_prompt'));
    if (note === null) return;
    err();
    sendLog('[экран входа] ' + note, $('login-log-sent'));
  });
}
