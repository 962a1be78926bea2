#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the program.
set -euo pipefail
cd "$(dirname "$0")/.."

step="checking packages"
retry="then run 'make setup' again"
trap 'echo "setup: failed while $step; $retry." >&2' ERR

pkgs=(cmake ninja-build g++ pkg-config libcpp-httplib-dev nlohmann-json3-dev libexpected-dev
      libzip-dev libsodium-dev libssl-dev zlib1g-dev libbrotli-dev libgtest-dev libgmock-dev
      libbenchmark-dev libsqlite3-dev chromium xdg-utils fonts-noto-color-emoji fonts-noto-mono dpkg-dev fakeroot
      # The Windows program: the cross compiler, Wine for its tests, and what building its
      # libraries from Debian's sources takes (scripts/windows_deps.sh).
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64
      autoconf automake libtool tcl python3)
# The package checks of make test and make deb.
pkgs+=(lintian desktop-file-utils)
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get=${VESK_APT_GET:-apt-get}
lock_wait=${VESK_APT_LOCK_WAIT:-600}
lock_poll=${VESK_APT_LOCK_POLL:-5}

# Runs apt-get; while another package install holds apt's or dpkg's lock it waits (up to
# $lock_wait seconds, saying so once) instead of failing at once.
apt_run() {
  local out waited=0 said=0 rc
  out=$(mktemp)
  while :; do
    rc=0
    $sudo env DEBIAN_FRONTEND=noninteractive "$apt_get" "$@" >"$out" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then rm -f "$out"; return 0; fi
    if grep -qiE 'could not get lock|unable to acquire the dpkg|is another process using it|lock-frontend' "$out" &&
       [ "$waited" -lt "$lock_wait" ]; then
      if [ "$said" -eq 0 ]; then
        echo "setup: another package install is running; waiting for it to finish (up to $((lock_wait / 60)) min)..."
        said=1
      fi
      sleep "$lock_poll"
      waited=$((waited + lock_poll))
      continue
    fi
    cat "$out" >&2
    rm -f "$out"
    [ "$waited" -ge "$lock_wait" ] && retry="another package install still holds the lock; let it finish, $retry"
    return "$rc"
  done
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  step="updating the package lists (apt-get update)"
  apt_run update -qq
  step="installing ${missing[*]} (apt-get install)"
  apt_run install -y -qq "${missing[@]}"
fi

# npm packages come from the lock file only; browsers are never downloaded.
stamp=node_modules/.vesk-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  step="installing the npm packages of package-lock.json (npm ci)"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
