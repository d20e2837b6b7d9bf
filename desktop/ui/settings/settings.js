// ---- view: settings and account ----
function fillAccount() {
  if (!me) return;
  $('acc-name').textContent = me.name || me.email || 'Telegram';
  $('tg-link').textContent = t(me.telegram_linked ? 'tg_linked' : 'tg_link');
  $('chats-help').textContent = t('chats_help', me.bot_username ? '@' + me.bot_username : 'bot');
}

function chatCard(chat) {
  const card = el('div', 'chat');
  const head = el('div', 'row');
  head.style.justifyContent = 'space-between';
  head.style.flexWrap = 'nowrap';
  const off = el('button', 'btn sm', t('chat_off'));
  head.append(el('b', '', chat.title), off);
  const rule = el('div', 'row');
  rule.style.flexWrap = 'nowrap';
  const words = el('input');
  words.type = 'text';
  words.spellcheck = false;
  words.value = chat.auto_keywords ?? '';
  const save = el('button', 'btn sm', t('save'));
  rule.append(words, save);
  card.append(head, el('div', 'label', t('chat_rule')), rule);
  save.addEventListener('click', async () => {
    err();
    try {
      await invoke('update_chat', { id: chat.id, autoKeywords: words.value });
      save.textContent = t('saved');
    } catch (e) {
      err(e);
    }
  });
  off.addEventListener('click', async () => {
    err();
    try {
      await invoke('remove_chat', { id: chat.id });
    } catch (e) {
      err(e);
      return;
    }
    loadChats();
  });
  return card;
}

async function loadChats() {
  if (!me) return;
  let chats;
  try {
    chats = list(await invoke('chats'));
  } catch (_) {
    return;
  }
  const box = $('chats');
  box.replaceChildren();
  if (chats.length === 0) {
    box.append(el('div', 'muted', t('chats_none')));
    return;
  }
  for (const chat of chats) box.append(chatCard(chat));
}

async function sendLog(note, status) {
  status.textContent = t('support_sending');
  try {
    const n = await invoke('send_log', { note });
    status.textContent = t('support_done', n);
    return true;
  } catch (e) {
    status.textContent = '';
    err(e);
    return false;
  }
}

async function saveSettings() {
  err();
  try {
    await invoke('save_settings', {
      settings: {
        user_name: $('name').value,
        server_url: $('server').value,
        model_path: $('model').value,
        keep_audio: $('keep').checked,
        ui_lang: lang,
      },
    });
  } catch (e) {
    err(e);
    return;
  }
  $('saved').textContent = t('saved');
  setTimeout(() => { $('saved').textContent = ''; }, 1500);
  try {
    settings = await invoke('get_settings');
  } catch (_) { /* keep the old copy */ }
}

function wireSettings() {
  $('open-settings').addEventListener('click', () => {
    show('settings', true);
    loadChats();
  });
  wireModal('settings', 'settings-close');
  $('tg-link').addEventListener('click', async () => {
    err();
    try {
      const url = await invoke('telegram_link');
      await invoke('open_url', { url });
    } catch (e) {
      err(e);
    }
  });
  $('logout').addEventListener('click', async () => {
    try {
      await invoke('logout');
    } catch (_) { /* never fails */ }
    show('settings', false);
    me = null;
    refresh();
  });
  $('save').addEventListener('click', saveSettings);
  $('send-log').addEventListener('click', async () => {
    const button = $('send-log');
    button.disabled = true;
    err();
    if (await sendLog($('log-note').value.trim(), $('log-sent'))) $('log-note').value = '';
    button.disabled = false;
  });
}
