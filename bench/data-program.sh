#!/bin/sh
# Data benchmark through the real program: a 5,000-atom, 500-link session file
# imported in the real window, median of 3 fresh profiles (BENCH_RUNS to change).
# Prints time, SQL statements sent and heap where it can be read. Needs the
# test build (build/test/kavri) and the desktop of scripts/test-env.sh.
set -eu
cd "$(dirname "$0")/.."
[ -x "${KAVRI_BIN:-build/test/kavri}" ] || cmake --build build/test --target kavri
exec npx vitest run --config bench/vitest.data-program.config.ts --reporter=default "$@"
