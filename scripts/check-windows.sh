#!/usr/bin/env bash
# Compiles the parts of the native side that have a Windows form (credential store and
# secret texts, random source, fail-fast, threads and the stack-overflow report, paths, the
# command dispatcher, the bridge's listener, the updater's install step and signature check)
# and the host's platform-free core that a Windows host builds on, with the MinGW-w64 cross
# compiler, so Windows-only code keeps building.
# Syntax and type checks only: nothing is linked or run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || { echo "no $cxx: install g++-mingw-w64-x86-64-posix"; exit 1; }

# Header-only libraries the sources include, without the rest of the Linux headers.
inc="$(mktemp -d)"
trap 'rm -rf "$inc"' EXIT
cp -r /usr/include/nlohmann "$inc/"
cp -r /usr/include/sodium /usr/include/sodium.h "$inc/"
ln -s /usr/include/boost "$inc/boost"

sources=(
  bridge/server.cpp
  platform/credentials/credential_store_windows.cpp
  platform/credentials/secret_bytes.cpp
  platform/credentials/secret_errors.cpp
  platform/credentials/secret_store.cpp
  platform/credentials/utf16_codec.cpp
  platform/facilities/minisign.cpp
  platform/facilities/semver.cpp
  platform/facilities/update_install.cpp
  platform/facilities/update_release.cpp
  platform/ipc/call.cpp
  platform/ipc/call_record.cpp
  platform/ipc/channel_key.cpp
  platform/ipc/z85.cpp
  platform/system/fatal.cpp
  platform/system/opened_paths.cpp
  platform/system/paths.cpp
  platform/system/random.cpp
  platform/system/thread.cpp
  platform/webview/channel_script.cpp
  platform/webview/core_services.cpp
  platform/webview/host_core.cpp
  shell/dispatcher.cpp
)
status=0
for f in "${sources[@]}"; do
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 \
       -I. -Iplatform -Ishell -Ibridge -I"$inc" "$f"; then
    echo "windows: $f FAILED"
    status=1
  fi
done
((status == 0)) && echo "windows: ${#sources[@]} sources compile"
exit $status
