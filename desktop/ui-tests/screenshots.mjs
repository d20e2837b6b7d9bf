// Writes PNG screenshots of the sign-in view and the settings modal, in Russian
// and English, for a person to look at: node screenshots.mjs [folder]
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launch, openPage, defaultReplies, settled, SETTINGS, ME } from './tests/harness.mjs';

const out = process.argv[2] || '/tmp/vornic-shots';
const CHATS = [
  { id: -1001234567890, title: 'Команда продукта', kind: 'supergroup', auto_keywords: 'планёрка, ретро' },
  { id: 42, title: 'Sales & <b>partners</b>', kind: 'group', auto_keywords: '*' },
];

async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await settled(page);
  const file = path.join(out, name + '.png');
  await page.screenshot({ path: file });
  console.log(file);
}

await mkdir(out, { recursive: true });
const browser = await launch();
try {
  for (const lang of ['ru', 'en']) {
    const settings = { ...SETTINGS, ui_lang: lang };
    let page = await openPage(browser, defaultReplies({ me: { ok: null }, get_settings: { ok: settings }, model_ready: { ok: false } }));
    await page.fill('#pw-login', 'anya');
    await shot(page, `signin-${lang}`);
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, `signin-narrow-${lang}`);
    await page.context().close();

    page = await openPage(browser, defaultReplies({ get_settings: { ok: settings }, chats: { ok: CHATS } }));
    await page.click('#open-settings');
    await page.evaluate(() => { document.querySelector('.adv').open = true; $('log-sent').textContent = t('support_done', 1234); });
    await page.evaluate(() => err('Permission denied (os error 13)'));
    await shot(page, `settings-${lang}`);
    await page.evaluate(() => { $('settings').querySelector('.sheet').scrollTop = 10000; });
    await shot(page, `settings-bottom-${lang}`);
    await page.context().close();
  }
} finally {
  await browser.close();
}
