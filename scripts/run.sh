#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it; the server then
# speaks the protocol on this terminal's standard input and output.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build -j "$(nproc)" --target zorvel-server >&2
exec ./build/server/zorvel-server
