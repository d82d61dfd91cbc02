#!/usr/bin/env bash
# Runs every suite: native unit tests, front-end unit tests, end-to-end tests (the last
# include checks of the release program, which `make test` builds beside the test build).
# Each suite runs even when an earlier one failed; the exit code says whether all passed.
set -uo pipefail
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
failed=()

echo "== native unit tests"
# The file tests act as a second user on another user's file; as root (as CI runs), the
# run makes an ordinary user for them. Run as anyone else, that case skips and fails the run.
if [ "$(id -u)" = 0 ]; then
  id -u kavri-second >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin kavri-second ||
    failed+=(second-user)
  export KAVRI_TEST_SECOND_USER=kavri-second
fi
report="$root/build/test/native-tests.xml"
rm -f "$report"
scripts/test-env.sh ctest --test-dir build/test --output-on-failure -j "$(nproc)" --output-junit "$report" || failed+=(native)
# A native test that skipped has checked nothing: any skip fails the run.
skips="$(scripts/native-skips.py "$report")" || failed+=(native-skips)
[ -n "$skips" ] && echo "$skips"

echo "== type check (front-end and tests)"
npm run --silent typecheck || failed+=(typecheck)

echo "== front-end unit tests"
npx vitest run --project unit || failed+=(frontend)

echo "== Windows compile check"
scripts/check-windows.sh || failed+=(windows)

echo "== fuzz smoke run"
scripts/fuzz-smoke.sh || failed+=(fuzz)

echo "== end-to-end tests"
scripts/test-env.sh npx vitest run --project e2e || failed+=(e2e)

[ -n "$skips" ] && printf 'native tests that did not run:\n%s\n' "$skips"
if ((${#failed[@]})); then
  echo "failed suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
