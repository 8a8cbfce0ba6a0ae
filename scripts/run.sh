#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds both programs and starts Zandrovik.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build build
exec build/bin/Zandrovik "$@"
