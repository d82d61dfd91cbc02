#!/usr/bin/env bash
# Runs every benchmark under bench/ (each prints its own figures), then one table
# of the headline figures every script marked with a "[summary]" line: script,
# figure, value, the reference it is read against, and the goal.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
status=0
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for b in bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  scripts/test-env.sh bash "$b" 2>&1 | tee -a "$out" || status=1
done
echo
echo "== summary ($(cut -d' ' -f1-3 /proc/loadavg) load average on $(nproc) cores at the end)"
{
  echo "script|figure|value|reference|goal"
  sed -n 's/^.*\[summary\] //p' "$out" | sed 's/ | /|/g'
} | column -t -s '|' -o '  '
exit $status
