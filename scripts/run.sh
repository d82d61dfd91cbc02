#!/usr/bin/env bash
# Starts Kavri; with no display it runs under a virtual one and says so.
set -euo pipefail
prog="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Kavri under Xvfb (a virtual display); close it with Ctrl+C."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$prog"
fi
exec "$prog"
