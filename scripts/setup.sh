#!/usr/bin/env bash
# Installs what building and testing Vornic needs: the Debian packages of apt-packages.txt and the npm
# packages of the page tests. Idempotent: a machine that has everything only gets checked.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PACKAGES_FILE=$ROOT/scripts/apt-packages.txt

say() { echo "setup: $*"; }

read_packages() {
  grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$PACKAGES_FILE" | awk '{print $1}'
}

# Names that installed packages provide (e.g. a nodejs build that ships npm itself provides "npm").
provided_names() {
  dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    awk -F'|' '$1 ~ /^ii/ && $2 != "" {print $2}' | tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' |
    sort -u
}

# The list less the names an installed package already provides: asking apt for those again can conflict.
wanted_packages() {
  local provided
  provided=$(provided_names)
  local p
  for p in "$@"; do
    if ! dpkg -s "$p" >/dev/null 2>&1 && grep -qxF "$p" <<<"$provided"; then
      continue
    fi
    echo "$p"
  done
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || echo "$p"
  done
}

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: need root (or sudo) to run: $*" >&2
    return 1
  fi
}

install_debian_packages() {
  local all wanted missing
  mapfile -t all < <(read_packages)
  mapfile -t wanted < <(wanted_packages "${all[@]}")
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  if [ ${#missing[@]} -eq 0 ]; then
    say "all ${#all[@]} Debian packages are installed"
    return
  fi
  say "missing Debian packages: ${missing[*]}"
  say "running apt-get update, then one apt-get install of the list"
  export DEBIAN_FRONTEND=noninteractive
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update
  # One command for the whole list: libtesseract-dev alone would pull libcurl4-nss-dev.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
    --no-install-recommends "${wanted[@]}"
}

install_ui_test_packages() {
  local dir=$ROOT/desktop/ui-tests
  [ -f "$dir/package.json" ] || return 0
  # Playwright drives Debian's Chromium; never fetch a browser build.
  export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
  local cmd
  if [ -f "$dir/package-lock.json" ]; then
    if [ -d "$dir/node_modules" ] && [ ! "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
      say "desktop/ui-tests/node_modules is up to date"
      return
    fi
    cmd=(npm ci --no-audit --no-fund)
  else
    if [ -d "$dir/node_modules" ] && [ ! "$dir/package.json" -nt "$dir/node_modules" ]; then
      say "desktop/ui-tests/node_modules is up to date"
      return
    fi
    cmd=(npm install --no-audit --no-fund)
  fi
  say "running ${cmd[*]} in desktop/ui-tests"
  (cd "$dir" && "${cmd[@]}")
  # npm may leave the folder's own time untouched; mark it as fresh for the next check.
  touch "$dir/node_modules"
}

install_debian_packages
install_ui_test_packages
