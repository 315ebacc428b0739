#!/usr/bin/env bash
# Installs every Debian and npm package that building, testing and playing need on a fresh
# Debian 12 machine. Idempotent: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  g++ make cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # the desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libbrotli-dev libsodium-dev
  # engine, tests, benchmarks
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # WebAssembly
  emscripten
  # the shell's smoke test
  xvfb xauth
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js: any installed node 18+ serves; Debian's own is taken only when none is present.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The client's npm packages, exactly as the committed lockfile pins them.
if [ ! -f client/node_modules/.package-lock.json ] || [ client/package-lock.json -nt client/node_modules/.package-lock.json ]; then
  echo "[deps] npm ci (client)"
  (cd client && npm ci --no-audit --no-fund --loglevel=error)
fi
