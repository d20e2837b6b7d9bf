// Writes PNG screenshots of the sign-in view, the settings modal, the recording view, the window
// chooser, the meetings tab and the tasks tab, in Russian and English, for a person to look at:
// node screenshots.mjs [folder]
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launch, openPage, defaultReplies, settled, advance, SETTINGS, ME } from './tests/harness.mjs';
import { IDLE, REC, pollAs } from './tests/recorder.mjs';
import { meetingReplies, TASKS } from './tests/meetings-data.mjs';

const out = process.argv[2] || '/tmp/vornic-shots';
const CHATS = [
  { id: -1001234567890, title: 'Команда продукта', kind: 'supergroup', auto_keywords: 'планёрка, ретро' },
  { id: 42, title: 'Sales & <b>partners</b>', kind: 'group', auto_keywords: '*' },
];

const MEETINGS = [
  { id: 'a', title: 'Планёрка продукта', status: 'live', started_at: '2025-03-05T09:30:00Z', duration_sec: 1200, series_name: 'Продукт' },
  { id: 'b', title: 'Синк с дизайном', status: 'done', started_at: '2025-03-04T12:00:00Z', duration_sec: 2710,
    summary: ['Договорились о новой сетке экранов и сроках макетов к пятнице, оставшиеся вопросы — на следующей неделе.'],
    series_name: 'Дизайн', tasks: 4 },
  { id: 'c', title: '', status: 'processing', started_at: '2025-03-04T08:15:00Z', duration_sec: 545 },
  { id: 'd', title: 'Собеседование: бэкенд', status: 'failed', started_at: '2025-03-03T14:00:00Z', duration_sec: 3300, tasks: 1 },
  { id: 'e', title: 'Ретро спринта 14', status: 'done', started_at: '2025-02-28T15:00:00Z', duration_sec: 3590,
    summary: ['Что мешало: долгие ревью.'], series_name: 'Ретро' },
];
const FOLLOWUPS = {
  previous: { title: 'Планёрка продукта', started_at: '2025-02-26T07:00:00Z' },
  series: { id: 7, name: 'Продукт' },
  items: [
    { kind: 'task', text: 'Обновить макеты онбординга', owner: 'Аня', due: '2025-03-07', discussed: false },
    { kind: 'question', text: 'Нужен ли закрытый бета-тест?', owner: '', due: '', discussed: false },
    { kind: 'decision', text: 'Релиз — в пятницу после обеда', owner: '', due: '', discussed: false },
    { kind: 'task', text: 'Созвониться с партнёром по оплате', owner: 'Игорь', due: 'к концу недели', discussed: true },
    { kind: 'question', text: 'Кто готовит пресс-релиз?', owner: '', due: '', discussed: true },
  ],
};
const TOPICS = [{ id: 7, name: 'Продукт', count: 6 }, { id: 8, name: 'Дизайн', count: 3 }];

const svg = (body, w, h) => 'data:image/svg+xml;base64,' + Buffer.from(
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>`).toString('base64');
const icon = (colour) => svg(`<rect width="64" height="64" rx="14" fill="${colour}"/><circle cx="32" cy="32" r="14" fill="#fff" opacity=".85"/>`, 64, 64);
const call = (tiles) => svg(`<rect width="560" height="350" fill="#1d1f24"/>${tiles.map(([x, y, c, lit]) =>
  `<rect x="${x}" y="${y}" width="260" height="150" rx="10" fill="${c}" stroke="${lit ? '#3ccf6e' : 'none'}" stroke-width="5"/>`).join('')}`, 560, 350);
const WINDOWS = [
  { id: 4711, app: 'Zoom', title: 'Планёрка продукта', suggested: true, on_screen: true, icon: icon('#2d8cff'),
    thumb: call([[15, 20, '#3a3f4a', true], [285, 20, '#4a3f3a'], [15, 180, '#3a4a40'], [285, 180, '#43405a']]) },
  { id: 4712, app: 'Firefox', title: 'Google Meet — Синк с дизайном', suggested: false, on_screen: true, icon: icon('#ff7139'),
    thumb: call([[15, 100, '#3a3f4a'], [285, 100, '#4a3f3a', true]]) },
  { id: 4713, app: 'Telegram', title: 'Telegram', suggested: false, on_screen: true, icon: icon('#2aabee') },
  { id: 4714, app: 'Терминал', title: '~/vornic', suggested: false, on_screen: true },
  { id: 4715, app: 'Музыка', title: 'Плейлист', suggested: false, on_screen: false, icon: icon('#fc3c44') },
];

const SAID = ['Давайте начнём с релиза: что осталось до пятницы?', 'Осталась оплата и экран онбординга.',
  'Онбординг я доделаю к среде, макеты уже согласованы.', 'Тогда тест оплаты берёт Пётр, я пишу письмо партнёру.',
  'А закрытая бета нужна? Мне кажется, рискованно без неё.', 'Решим на следующей встрече, соберу мнения команды.'];
const TRANSCRIPT = { total: 24, segments: Array.from({ length: 24 }, (_, i) => ({
  speaker: ['Аня', 'Анна', 'Пётр'][i % 3], start: 12 + i * 37, end: 40 + i * 37, text: SAID[i % SAID.length] })) };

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

    const rec = { recording_state: { ok: IDLE }, recent_meetings: { ok: MEETINGS }, followups: { ok: { previous: null, items: [] } },
      topics: { ok: TOPICS }, list_windows: { ok: WINDOWS } };
    page = await openPage(browser, defaultReplies({ get_settings: { ok: settings }, ...rec }));
    await pollAs(page, { ...IDLE, note: '✓ Итог готовится — придёт через минуту' });
    await shot(page, `recording-idle-${lang}`);
    // Levels fill the meters' history poll by poll; the other side's track is dead.
    for (let i = 0; i < 16; i++) {
      await pollAs(page, { ...REC, seconds: 754, system_ok: i < 10, level_mic: 0.15 + 0.7 * Math.abs(Math.sin(i * 0.9)),
        level_system: 0.2 + 0.6 * Math.abs(Math.cos(i * 0.7)), window_id: 4711 });
    }
    await page.evaluate(() => { chosenLabel = 'Zoom — Планёрка продукта'; paint(); });
    await advance(page, 3000);
    await shot(page, `recording-live-${lang}`);
    await page.evaluate((f) => { window.__mock.replies.followups = { ok: f }; return loadFollowups(); }, FOLLOWUPS);
    await pollAs(page, { ...REC, seconds: 1290, level_mic: 0.55, level_system: 0.7, window_id: 4711 });
    await shot(page, `recording-followups-${lang}`);
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, `recording-narrow-${lang}`);
    await page.setViewportSize({ width: 980, height: 700 });
    await page.click('#pick');
    await shot(page, `chooser-${lang}`);
    await page.click('#picker [data-pf="all"]');
    await page.click('#grid .win:nth-child(3)');
    await shot(page, `chooser-all-${lang}`);
    await page.evaluate(() => { window.__mock.replies.list_windows = { err: 'нет доступа' }; });
    await page.click('#refresh-win');
    await shot(page, `chooser-noaccess-${lang}`);
    await page.context().close();

    page = await openPage(browser, meetingReplies({ get_settings: { ok: settings }, meeting_transcript: { ok: TRANSCRIPT } }));
    await page.evaluate(() => localStorage.setItem('done:m1:2', '1'));
    await page.click('.tab[data-tab=meetings]');
    await settled(page);
    await shot(page, `meetings-list-${lang}`);
    await page.click('#m-items .mt:nth-child(1)');
    await settled(page);
    await shot(page, `meetings-result-${lang}`);
    await page.evaluate(() => { $('m-view').scrollTop = 10000; });
    await shot(page, `meetings-result-bottom-${lang}`);
    await page.click('.seg button:nth-child(2)');
    await shot(page, `meetings-people-${lang}`);
    await page.click('.seg button:nth-child(3)');
    await settled(page);
    await page.fill('.tx-tools input', 'онбординг');
    await advance(page, 250);
    await shot(page, `meetings-transcript-${lang}`);
    await page.fill('#m-search', 'план');
    await shot(page, `meetings-search-${lang}`);
    await page.click('.mv-actions .btn:nth-child(3)');
    await settled(page);
    await shot(page, `meetings-share-${lang}`);
    await page.context().close();

    page = await openPage(browser, meetingReplies({ get_settings: { ok: settings }, all_tasks: { ok: TASKS } }));
    await page.evaluate(() => localStorage.setItem('done:m2:2', '1'));
    await page.click('.tab[data-tab=tasks]');
    await settled(page);
    await page.evaluate(() => { document.querySelector('.done-grp').open = true; });
    await shot(page, `tasks-${lang}`);
    await page.click('#t-filter button[data-f=mine]');
    await shot(page, `tasks-mine-${lang}`);
    await page.context().close();
  }
} finally {
  await browser.close();
}
