// Shared set-up for the page tests: Debian's Chromium driven by playwright-core,
// the page served from a fake origin, and a scripted mock of the core's bridge.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '..', '..', 'ui');
// The assembled page and its fonts, as the build writes them for the program (CTest passes the folder).
export const PAGE_DIR = path.resolve(process.env.VORNIC_PAGE_DIR || path.join(here, '..', '..', '..', 'build', 'page'));
export const ORIGIN = 'http://vornic.test';
export const CHROMIUM = process.env.VORNIC_CHROMIUM || '/usr/bin/chromium';

// Without the background-networking flags Chromium keeps dialling out on a closed network.
const ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.woff2': 'font/woff2' };

export async function launch() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

// Runs inside the page before its script: the bridge the page binds at start.
// A reply is {ok: value}, {err: message}, {hold: true} (settled later by the test)
// or an array of those, taken in turn, the last one repeated.
function installMock(replies) {
  const calls = [];
  const listeners = {};
  const held = {};
  const used = {};
  const mock = {
    replies, calls, held,
    emit(event, payload) {
      for (const h of listeners[event] || []) h({ event, payload });
    },
    settle(cmd, reply) {
      const p = (held[cmd] || []).shift();
      if (!p) throw new Error('nothing held for ' + cmd);
      if ('err' in reply) p.reject(reply.err); else p.resolve(reply.ok ?? null);
    },
  };
  window.__mock = mock;
  window.__VORNIC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      let r = mock.replies[cmd];
      if (Array.isArray(r)) {
        const i = used[cmd] || 0;
        used[cmd] = i + 1;
        r = r[Math.min(i, r.length - 1)];
      }
      if (r === undefined) return Promise.resolve(null);
      if (r.hold) return new Promise((resolve, reject) => (held[cmd] ||= []).push({ resolve, reject }));
      if ('err' in r) return Promise.reject(r.err);
      return Promise.resolve(r.ok ?? null);
    },
    listen(event, handler) {
      (listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
}

export const SETTINGS = { user_name: 'Аня', server_url: 'https://api.vornic.example', model_path: '', keep_audio: false, ui_lang: 'ru' };
export const ME = { name: 'Аня Смирнова', email: 'anya@example.com', telegram_linked: false, bot_username: 'vornic_bot' };

export function defaultReplies(extra = {}) {
  return {
    get_settings: { ok: SETTINGS },
    me: { ok: ME },
    model_ready: { ok: true },
    take_ready: { ok: null },
    chats: { ok: [] },
    ...extra,
  };
}

// Opens the page with the given bridge replies. The clock is installed before
// the page loads, so every timer of the page runs on the test's time.
export async function openPage(browser, replies, { timezoneId = 'Europe/Moscow', wait = true, viewport } = {}) {
  const context = await browser.newContext({ timezoneId, locale: 'ru-RU', viewport: viewport || { width: 980, height: 700 } });
  await context.route('**/*', (route) => route.abort());
  await context.route(ORIGIN + '/**', async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(PAGE_DIR, rel);
    if (!file.startsWith(PAGE_DIR + path.sep)) return route.fulfill({ status: 404 });
    try {
      const body = await readFile(file);
      await route.fulfill({ status: 200, body, contentType: TYPES[path.extname(file)] || 'application/octet-stream' });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  // Paused: page time moves only when a test advances it.
  await page.clock.install({ time: new Date('2025-03-05T09:59:59Z') });
  await page.clock.pauseAt(new Date('2025-03-05T10:00:00Z'));
  await page.addInitScript(installMock, replies);
  await page.goto(ORIGIN + '/index.html');
  if (wait) await settled(page);
  return page;
}

// Lets pending promise chains of the page run. A message-channel task is used
// because timers and animation frames belong to the paused clock.
export async function settled(page) {
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => r();
      c.port2.postMessage(0);
    }));
  }
}

export async function calls(page, cmd) {
  return page.evaluate((c) => window.__mock.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
}

export async function setReply(page, cmd, reply) {
  await page.evaluate(([c, r]) => { window.__mock.replies[c] = r; }, [cmd, reply]);
}

export async function settle(page, cmd, reply) {
  await page.evaluate(([c, r]) => window.__mock.settle(c, r), [cmd, reply]);
  await settled(page);
}

export async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]);
  await settled(page);
}

export async function advance(page, ms) {
  await page.clock.runFor(ms);
  await settled(page);
}

export const visible = (page, id) => page.evaluate((i) => {
  const e = document.getElementById(i);
  return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
}, id);

export const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

export async function closeAll(page) {
  await page.context().close();
}
