#!/usr/bin/env bash
# Installs what is missing and builds; then, with no argument, checks the
# queries of the example model with zorvel-verify and prints the results;
# with --server, starts the server, which then speaks the protocol on this
# terminal's standard input and output.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=verify
case "${1:-}" in
  "") ;;
  --server) mode=server ;;
  *)
    echo "usage: scripts/run.sh [--server]" >&2
    exit 2
    ;;
esac
./scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
if [ "$mode" = server ]; then
  cmake --build build -j "$(nproc)" --target zorvel-server >&2
  exec ./build/server/zorvel-server
fi
cmake --build build -j "$(nproc)" --target zorvel-verify >&2
exec ./build/server/zorvel-verify examples/fischer.xml
