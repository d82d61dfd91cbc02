#!/bin/sh
# Data layer benchmark: session-file import and undo snapshots over an
# in-process SQLite. Prints timings, statement counts and heap use.
set -eu
cd "$(dirname "$0")/.."
exec npx vitest run --config bench/vitest.data.config.ts --reporter=default "$@"
