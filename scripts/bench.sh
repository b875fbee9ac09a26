#!/usr/bin/env bash
# Builds the benchmarks optimized (Release, no sanitizers) and runs them: all
# of them, or only those named, as in `bash scripts/bench.sh search_bench`.
# The test run leaves them out, since figures from a sanitized build say
# little. Page benchmarks (bench/pages/NAME.mjs) run in Debian's Chromium
# against the optimized build's asset server, and where they can also in
# WebKitGTK through the optimized build's webkit_page_timer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
"$here/scripts/setup.sh"

benches=("$@")
if [ "${#benches[@]}" -eq 0 ]; then
  for source in "$here"/bench/*_bench.cpp "$here"/bench/pages/*_bench.mjs; do
    name="$(basename "$source")"
    benches+=("${name%.*}")
  done
fi
native=()
pages=()
for bench in "${benches[@]}"; do
  if [ -f "$here/bench/pages/$bench.mjs" ]; then pages+=("$bench"); else native+=("$bench"); fi
done

build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARIN_BUILD_BENCH=ON
targets=("${native[@]}")
if [ "${#pages[@]}" -gt 0 ]; then targets+=(serve_assets webkit_page_timer); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for bench in "${native[@]}"; do
  echo "== $bench"
  "$build/bench/$bench"
done
for bench in "${pages[@]}"; do
  echo "== $bench"
  TOLVARIN_SERVE_ASSETS="$build/tests/tools/serve_assets" TOLVARIN_WEBKIT_TIMER="$build/bench/webkit_page_timer" \
    node "$here/bench/pages/$bench.mjs"
done
