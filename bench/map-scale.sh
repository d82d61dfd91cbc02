#!/bin/sh
# The map at real scale in the real window: a book printed on one HTML page
# (../shared/data/rust-book-print.html) posted to the bridge and imported
# "Syntactic" with deep parsing, and a generated 5,000-atom map of long bonds;
# times to stored and shown, zoom and pan frames, resident memory, undo and redo,
# each beside a bare field of as many plain boxes. Needs the test build
# (build/test/kavri) and the desktop of scripts/test-env.sh. BENCH_RUNS=1 for one round.
set -eu
cd "$(dirname "$0")/.."
[ -x "${KAVRI_BIN:-build/test/kavri}" ] || cmake --build build/test --target kavri
exec npx vitest run --config bench/vitest.map.config.ts --reporter=default bench/mapScale.perf.ts "$@"
