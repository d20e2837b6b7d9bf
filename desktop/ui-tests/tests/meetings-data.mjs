// Meetings, a result, transcripts and tasks shared by the meetings, transcript, actions and tasks tests.
import { openPage, defaultReplies, settled } from './harness.mjs';

export const LIST = [
  { id: 'm1', title: 'Планёрка', status: 'done', started_at: '2025-03-04T07:30:00Z', duration_sec: 1830,
    summary: ['Обсудили релиз'], series_id: 's1', series_name: 'Продукт', tasks: 2 },
  { id: 'm2', title: 'Ретро', status: 'done', started_at: '2025-03-03T12:00:00Z', duration_sec: 600,
    summary: ['План на квартал', 'второе'], series_id: null },
  { id: 'm3', title: 'Sales sync', status: 'processing', started_at: '2025-03-02T12:00:00Z', duration_sec: 90,
    series_id: 7, series_name: 'Продажи' },
];
export const TOPICS = [{ id: 's1', name: 'Продукт', count: 1 }, { id: 7, name: 'Продажи', count: 1 }];

export const RESULT = {
  title: 'Планёрка по релизу',
  summary: ['Релиз в пятницу', 'Нужен <b>тест</b>'],
  follow_up: [
    { item: 'Бюджет', status: 'closed' },
    { item: 'Найм', status: 'not_mentioned', note: 'перенесли' },
    { item: 'Сроки', status: 'discussed' },
    { item: 'Офис', status: 'hidden' },
  ],
  decisions: ['Выпускаем 1.2'],
  action_items: [
    { owner: 'Анна', task: 'Отчёт', due_date: '2025-03-04', quote: 'сделаю отчёт', timestamp: '1:02:03', verified: true },
    { task: 'Демо', due_text: 'к пятнице', quote: 'покажем', verified: false },
    { owner: 'Пётр', task: 'Письмо', timestamp: '00:10' },
  ],
  open_questions: ['Кто ведёт?'],
  participants: [
    { name: 'Анна', role: 'PM', talk_share: 0.333, talk_seconds: 90, key_points: ['Релиз'], concerns: [], questions: ['Когда?'],
      speaker_labels: ['Спикер 2'] },
    { name: 'Пётр', talk_share: 0.5, talk_seconds: 29, speaker_labels: [] },
    { name: 'Ольга', silent: true },
    { name: 'Ира', silent: true },
  ],
};

export const DETAIL = { ...LIST[0], web_url: 'https://vornic.example/m/m1', result: RESULT };

export function segments(n, from = 0) {
  return Array.from({ length: n }, (_, i) => ({ speaker: (from + i) % 2 ? 'Аня' : 'Спикер 2', start: (from + i) * 10,
    end: (from + i) * 10 + 8, text: `реплика ${from + i}` }));
}

// A transcript of `total` segments served in pages of 150, the way the core answers.
export function pages(total, make = segments) {
  const out = [];
  for (let from = 0; from < total || from === 0; from += 150) out.push({ ok: { total, segments: make(Math.min(150, total - from), from) } });
  return out;
}

export const TASKS = [
  { meeting_id: 'm1', idx: 0, owner: 'Анна', task: 'Отчёт', due_date: '2025-03-04', meeting_title: 'Планёрка', started_at: '2025-03-04T07:30:00Z' },
  { meeting_id: 'm2', idx: 0, owner: 'Пётр', task: 'Смета', due_date: '2025-03-12', meeting_title: null, started_at: '2025-03-03T12:00:00Z' },
  { meeting_id: 'm2', idx: 1, owner: 'Аня', task: 'Макет', due_date: '2025-03-05', meeting_title: 'Ретро', started_at: '2025-03-03T12:00:00Z' },
  { meeting_id: 'm2', idx: 2, task: 'План', due_date: '2025-03-13', meeting_title: 'Ретро', started_at: '2025-03-03T12:00:00Z' },
  { meeting_id: 'm3', idx: 0, owner: 'аня', task: 'Звонок', due_text: 'после отпуска', meeting_title: 'Sales sync', started_at: '2025-03-02T12:00:00Z' },
  { meeting_id: 'm3', idx: 1, owner: 'Иван', task: 'Счёт', due_date: '2025-02-20', meeting_title: 'Sales sync', started_at: '2025-03-02T12:00:00Z' },
];

export function meetingReplies(extra = {}) {
  return defaultReplies({ meetings_list: { ok: LIST }, topics: { ok: TOPICS }, meeting_detail: { ok: DETAIL },
    meeting_transcript: { ok: { total: 0, segments: [] } }, all_tasks: { ok: TASKS }, ...extra });
}

// The page with the meetings tab shown (its list loaded).
export async function meetingsPage(browser, extra, options) {
  const page = await openPage(browser, meetingReplies(extra), options);
  await page.click('.tab[data-tab=meetings]');
  await settled(page);
  return page;
}

// Opens a meeting as a row click would and waits for it to be drawn.
export async function openM(page, id = 'm1') {
  await page.evaluate((i) => openMeeting(i), id);
  await settled(page);
}

// The prompt answers `answer` and records what it was asked.
export async function answerPrompt(page, answer) {
  await page.evaluate((a) => {
    window.__asked = [];
    window.prompt = (message, value) => { window.__asked.push([message, value]); return a; };
  }, answer);
}

export const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#m-items .mt b')].map((b) => b.textContent));
export const chips = (page) => page.evaluate(() => [...document.querySelectorAll('#m-topics button')].map((b) => (b.classList.contains('on') ? '*' : '') + b.textContent));
