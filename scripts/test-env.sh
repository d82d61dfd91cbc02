#!/usr/bin/env bash
# Runs a command in a throw-away desktop session: a private HOME and XDG directories,
# a virtual X display, a D-Bus session bus and an unlocked keyring.
#   scripts/test-env.sh CMD [ARGS...]
# Everything it starts ends with it. KAVRI_KEEP_DISPLAY=1 keeps the caller's DISPLAY.
set -euo pipefail

if [ -z "${KAVRI_IN_TEST_ENV:-}" ]; then
  tmp="$(mktemp -d /tmp/kavri-env.XXXXXX)"
  export KAVRI_TEST_HOME="$tmp"
  export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
         XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export KAVRI_IN_TEST_ENV=1
  cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp" 2>/dev/null || true
  }
  trap cleanup EXIT
  if [ -z "${KAVRI_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    # Let Xvfb pick a free display number and tell us which one.
    exec {dfd}<> <(:)
    Xvfb -displayfd "$dfd" -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 num <&"$dfd" || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$num"
  fi
  export NPM_CONFIG_UPDATE_NOTIFIER=false
  # The tests compare the system's own (English) error texts, and talk to loopback servers
  # that must never be sent through a proxy the machine may be set up with.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export no_proxy="127.0.0.1,localhost,::1" NO_PROXY="127.0.0.1,localhost,::1"
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0 GDK_BACKEND=x11
  status=0
  dbus-run-session --config-file="$(dirname "$0")/dbus-session.conf" -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the session bus: unlock a fresh keyring so the Secret Service needs no prompt.
eval "$(printf %s kavri-test | gnome-keyring-daemon --unlock --daemonize --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
"$@"
