#!/bin/sh
# Runs the page tests, or skips them (exit 77) when their tools are missing:
# node_modules comes from `npm ci` in this folder, Chromium from Debian's package.
# playwright-core stays at 1.60: later releases refuse Debian 12's Node.js 18.
# The page is the build's assembled one: VORNIC_PAGE_DIR (set by CTest), else build/page.
cd "$(dirname "$0")" || exit 1
chromium="${VORNIC_CHROMIUM:-/usr/bin/chromium}"
if ! command -v node >/dev/null 2>&1; then
  echo "ui.page skipped: node not found"; exit 77
fi
if [ ! -d node_modules/playwright-core ]; then
  echo "ui.page skipped: node_modules missing (run npm ci in desktop/ui-tests)"; exit 77
fi
if [ ! -x "$chromium" ]; then
  echo "ui.page skipped: no Chromium at $chromium"; exit 77
fi
page="${VORNIC_PAGE_DIR:-../../build/page}"
if [ ! -f "$page/index.html" ]; then
  echo "ui.page: no assembled page in $page (build the program first, or set VORNIC_PAGE_DIR)"; exit 1
fi
exec node --test --test-concurrency=4 tests/
