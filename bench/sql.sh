#!/usr/bin/env bash
# The SQL facility's whole-atom writes: 4,000 atoms sent 40 to a statement as the front-end
# sends them, and one statement of SQLite's largest number of values.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bin="build/test/bench/sql/kavri_sql_bench"
[ -x "$bin" ] || cmake --build build/test --target kavri_sql_bench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin" "$work"
