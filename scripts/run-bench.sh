#!/usr/bin/env bash
# Runs every benchmark under bench/ (each prints its own figures).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
status=0
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  scripts/test-env.sh bash "$b" || status=1
done
exit $status
