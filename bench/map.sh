#!/bin/sh
# The map at scale in the real window: cards first shown, wheel zoom and pan frame
# times and a 500-atom group drag at 1,000 and 5,000 atoms, beside a bare field of
# plain boxes in the same web view. Needs the test build (build/test/kavri) and the
# desktop of scripts/test-env.sh. BENCH_MAP_SIZES=1000 to run one size.
set -eu
cd "$(dirname "$0")/.."
[ -x "${KAVRI_BIN:-build/test/kavri}" ] || cmake --build build/test --target kavri
exec npx vitest run --config bench/vitest.map.config.ts --reporter=default bench/map.perf.ts "$@"
