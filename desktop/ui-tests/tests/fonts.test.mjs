// The committed fonts: 20 faces in fixed order, small files, exact code-point lists,
// and the browser fetching only the subsets that the text on screen needs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { UI_DIR, launch, openPage, defaultReplies, closeAll } from './harness.mjs';

const FONTS = path.join(UI_DIR, 'fonts');
const SUBSETS = ['cyr-lo', 'cyr-up', 'lat-lo', 'lat-up', 'lat-x'];
const FACES = [['Literata', 'normal', '400 700', 'Literata-normal'], ['Literata', 'italic', '400 600', 'Literata-italic'],
  ['Onest', 'normal', '400 800', 'Onest-normal'], ['JetBrains Mono', 'normal', '400 700', 'JetBrainsMono-normal']];

test('fonts.css: 20 faces in order, one file each, listed code points, files under 13 KB', async () => {
  const css = await readFile(path.join(FONTS, 'fonts.css'), 'utf8');
  const rules = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1]);
  assert.equal(rules.length, 20);
  const files = (await readdir(FONTS)).sort();
  assert.equal(files.length, 21);
  let i = 0;
  for (const [family, style, weight, stem] of FACES) {
    for (const sub of SUBSETS) {
      const r = rules[i++];
      const file = `${stem}-${sub}.woff2`;
      assert.match(r, new RegExp(`font-family: "${family}";`));
      assert.match(r, new RegExp(`font-style: ${style};`));
      assert.match(r, new RegExp(`font-weight: ${weight};`));
      assert.match(r, /font-display: swap;/);
      assert.match(r, new RegExp(`src: url\\("${file}"\\) format\\("woff2"\\);`));
      const range = /unicode-range: ([^;]*);/.exec(r)[1].split(', ');
      for (const u of range) assert.match(u, /^U\+[0-9A-F]{4}$/, file);
      const want = { 'cyr-lo': 33, 'cyr-up': 34, 'lat-lo': 69, 'lat-up': 26, 'lat-x': stem === 'Onest-normal' ? 42 : 49 }[sub];
      assert.equal(range.length, want, file);
      if (stem === 'Onest-normal' && sub === 'lat-x') {
        for (const missing of ['U+00A4', 'U+00A6', 'U+00AC', 'U+00AD', 'U+00B5', 'U+2032', 'U+2033']) assert.ok(!range.includes(missing));
      }
      assert.ok(files.includes(file), file);
      assert.ok((await stat(path.join(FONTS, file))).size < 13000, file);
    }
  }
});

test('a Russian sign-in view fetches only the subsets its text needs', async () => {
  const browser = await launch();
  try {
    const page = await openPage(browser, defaultReplies({ me: { ok: null } }), { wait: false });
    const fetched = new Set();
    page.on('request', (r) => { if (r.url().endsWith('.woff2')) fetched.add(path.basename(new URL(r.url()).pathname)); });
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('login-view').classList.contains('hidden'));
    await page.evaluate(() => document.fonts.ready);
    const faces = await page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family + ' ' + f.style));
    await closeAll(page);
    assert.ok(fetched.has('Literata-normal-cyr-up.woff2'));
    assert.ok(fetched.has('Onest-normal-cyr-lo.woff2'));
    assert.ok(!fetched.has('Literata-italic-lat-lo.woff2'));
    assert.ok(faces.includes('"Onest" normal') || faces.includes('Onest normal'), faces.join());
  } finally {
    await browser.close();
  }
});
