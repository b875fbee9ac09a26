#!/usr/bin/env bash
# Builds the benchmarks optimized (Release, no sanitizers) and runs them: all
# of them, or only those named, as in `bash scripts/bench.sh search_bench`.
# The page benchmarks (bench/*_bench.mjs, e.g. main_page_bench) run in
# Chromium against the serve_assets tool, which carries the built pages.
# The test run leaves them out, since figures from a sanitized build say
# little.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
"$here/scripts/setup.sh"

benches=()
pages=()
if [ "$#" -eq 0 ]; then
  for source in "$here"/bench/*_bench.cpp; do benches+=("$(basename "$source" .cpp)"); done
  for source in "$here"/bench/*_bench.mjs; do pages+=("$(basename "$source" .mjs)"); done
else
  for name in "$@"; do
    if [ -f "$here/bench/$name.mjs" ]; then pages+=("$name"); else benches+=("$name"); fi
  done
fi

build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVARIN_BUILD_BENCH=ON
targets=("${benches[@]}")
[ "${#pages[@]}" -gt 0 ] && targets+=(serve_assets)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for bench in "${benches[@]}"; do
  echo "== $bench"
  "$build/bench/$bench"
done
for bench in "${pages[@]}"; do
  echo "== $bench"
  TOLVARIN_SERVE_ASSETS="$(find "$build" -name serve_assets -type f -perm -u+x | head -n 1)" node "$here/bench/$bench.mjs"
done
