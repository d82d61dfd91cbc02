#!/usr/bin/env bash
# Pipeline benchmark: syntactic parse of a 1 MB page, hostile inputs, and concurrent
# model expansions against a fake local server. Not a timed test; run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node --import ./tests/fakes/register-ts.mjs bench/pipeline-bench.ts "$@"
