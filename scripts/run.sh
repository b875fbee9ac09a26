#!/usr/bin/env bash
# Installs what is missing, builds Tolvarin and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
"$here/scripts/setup.sh"

build="$here/build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARIN_BUILD_TESTS=OFF -DTOLVARIN_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target tolvarin
exec "$build/src/shell/tolvarin" "$@"
