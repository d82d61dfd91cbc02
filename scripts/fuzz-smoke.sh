#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each briefly.
#   scripts/fuzz-smoke.sh [SECONDS]   (default 15; run longer by hand)
# Corpora persist under build/fuzz/corpus/<target>; seeds come from <source dir>/fuzz/seeds/<target>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-${FUZZ_SECONDS:-15}}"
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVRI_FUZZ=ON -DKAVRI_TESTS=OFF -DKAVRI_AUTOMATION=OFF >/dev/null
mapfile -t targets < <(grep -v '^$' build/fuzz/fuzz-targets.txt 2>/dev/null || true)
# The build lists every fuzz target; a missing or empty list means none would run.
if ((${#targets[@]} == 0)); then echo "fuzz: no fuzz targets listed in build/fuzz/fuzz-targets.txt" >&2; exit 1; fi
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"
status=0
for t in "${targets[@]}"; do
  bin="$(find build/fuzz -type f -name "$t" -perm -u+x | head -n1)"
  corpus="build/fuzz/corpus/$t"; mkdir -p "$corpus"
  seeds=()
  while IFS= read -r d; do seeds+=("$d"); done < <(find "$root" -path "$root/build" -prune -o -type d -path "*/fuzz/seeds/$t" -print)
  echo "fuzz: $t for ${secs}s"
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="build/fuzz/$t-" "$corpus" "${seeds[@]}" \
       >"build/fuzz/$t.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -n 40 "build/fuzz/$t.log"; status=1
  fi
done
exit $status
