#!/bin/sh
# Host benchmark: 1,000 sequential command calls and cold start to the root component,
# each beside a bare WebKitGTK page on this machine, as a ratio.
set -eu
cd "$(dirname "$0")/.."
exec npx vitest run --config bench/vitest.host.config.ts --reporter=default "$@"
