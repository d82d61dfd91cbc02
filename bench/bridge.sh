#!/usr/bin/env bash
# Extension bridge: GET /token under load over HTTP/1.1 (wrk) and cleartext HTTP/2 (h2load),
# beside nginx serving a 36-byte file on loopback in the same run, as a ratio; then the
# server's resident memory while 2 MiB pages are posted for a minute.
# Everything runs on 127.0.0.1 and stops by itself. Figures only; nothing here fails on them.
#   bench/bridge.sh            (BRIDGE_BENCH_SECONDS=10 BRIDGE_SOAK_SECONDS=60 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
secs="${BRIDGE_BENCH_SECONDS:-10}"
soak="${BRIDGE_SOAK_SECONDS:-60}"
token="3f2b8c1e-4d5a-4b6c-9d7e-0a1b2c3d4e5f"

# Tools: installed here when missing (no service is started by the install).
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || need+=(nginx)
command -v h2load >/dev/null || need+=(nghttp2-client)
command -v curl >/dev/null || need+=(curl)
if ((${#need[@]})); then
  echo "installing ${need[*]}"
  made_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d && made_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  [ -n "$made_policy" ] && rm -f /usr/sbin/policy-rc.d
fi

# The bench server: from the test build that `make bench` makes, else a build of our own.
bin=""
for b in build/test/bench/bridge/kavri_bridge_bench_server build/release/bench/bridge/kavri_bridge_bench_server; do
  if [ -x "$b" ]; then bin="$b"; break; fi
done
if [ -z "$bin" ]; then
  cmake -S . -B build/bridge-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF >/dev/null
  cmake --build build/bridge-bench --target kavri_bridge_bench_server >/dev/null
  bin=build/bridge-bench/bench/bridge/kavri_bridge_bench_server
fi

work="$(mktemp -d)"
server_pid="" nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The bridge, on a free loopback port.
"$bin" 0 "$token" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
bport="$(head -n1 "$work/server.out")"
[ -n "$bport" ] || { echo "bench server did not start"; cat "$work/server.err"; exit 1; }

# nginx with as many workers as the bridge has threads, HTTP/1.1 and h2c on one port each.
threads="$(nproc)"; ((threads > 4)) && threads=4; ((threads < 2)) && threads=2
nport="$(free_port)"; n2port="$(free_port)"
mkdir -p "$work/www" "$work/nginx"
printf %s "$token" >"$work/www/token"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $threads;
daemon off;
user root;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  default_type text/plain;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$nport; root $work/www; }
  server { listen 127.0.0.1:$n2port http2; root $work/www; }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$nport/token" >/dev/null && break; sleep 0.1; done

# Sanity: both answer the same 36 bytes.
[ "$(curl -s "http://127.0.0.1:$bport/token")" = "$token" ] || { echo "bridge answers wrongly"; exit 1; }
[ "$(curl -s "http://127.0.0.1:$nport/token")" = "$token" ] || { echo "nginx answers wrongly"; exit 1; }

wrk_rps() { wrk -t "$threads" -c 64 -d "${secs}s" "$1" | awk '/^Requests\/sec:/ {print $2}'; }
h2_rps() {
  h2load -t "$threads" -c 64 -m 10 -D "$secs" "$1" 2>/dev/null | awk '/^finished in/ {gsub(",", "", $4); print $4}'
}
# Best of two runs each, taken in turn, so that a busy moment hurts neither side alone.
best_of_two() {
  local f="$1" a="$2" b="$3" ra rb
  ra="$("$f" "$a")"; rb="$("$f" "$b")"
  ra="$(printf '%s\n%s\n' "$ra" "$("$f" "$a")" | sort -g | tail -n1)"
  rb="$(printf '%s\n%s\n' "$rb" "$("$f" "$b")" | sort -g | tail -n1)"
  echo "$ra $rb"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "GET /token, best of two ${secs}s runs each, 64 connections, $threads threads/workers"
read -r b1 n1 < <(best_of_two wrk_rps "http://127.0.0.1:$bport/token" "http://127.0.0.1:$nport/token")
printf '  HTTP/1.1 (wrk):    bridge %10.0f req/s   nginx %10.0f req/s   bridge/nginx %s\n' "$b1" "$n1" "$(ratio "$b1" "$n1")"
printf '[summary] bridge | GET /token over HTTP/1.1 | %.0f req/s | nginx %.0f req/s | -\n' "$b1" "$n1"
read -r b2 n2 < <(best_of_two h2_rps "http://127.0.0.1:$bport/token" "http://127.0.0.1:$n2port/token")
printf '  h2c (h2load -m10): bridge %10.0f req/s   nginx %10.0f req/s   bridge/nginx %s\n' "$b2" "$n2" "$(ratio "$b2" "$n2")"
printf '[summary] bridge | GET /token over h2c | %.0f req/s | nginx %.0f req/s | -\n' "$b2" "$n2"

# Memory while 2 MiB pages are posted for a minute: a body of exactly the limit.
python3 - "$work/page.json" <<'PY'
import sys
limit = 2 * 1024 * 1024
head, tail = '{"html":"', '"}'
open(sys.argv[1], "w").write(head + "a" * (limit - len(head) - len(tail)) + tail)
PY
cat >"$work/post.lua" <<EOF
local f = io.open("$work/page.json", "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["content-type"] = "application/json"
wrk.headers["authorization"] = "Bearer $token"
done = function(summary, latency, requests)
  io.write(string.format("posted %d pages, %d non-2xx\n", summary.requests, summary.errors.status))
end
EOF
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status"; }
echo "POST /extract with 2 MiB pages for ${soak}s, 8 connections; resident memory of the bridge (MiB):"
before="$(rss_kib)"
wrk -t 2 -c 8 -d "${soak}s" -s "$work/post.lua" "http://127.0.0.1:$bport/extract" >"$work/soak.out" &
wrk_pid=$!
samples=()
for ((t = 5; t <= soak; t += 5)); do
  sleep 5
  samples+=("$(rss_kib)")
done
wait "$wrk_pid" || true
after="$(rss_kib)"
printf '  before %.1f' "$(awk -v k="$before" 'BEGIN{print k/1024}')"
for s in "${samples[@]}"; do printf '  %.1f' "$(awk -v k="$s" 'BEGIN{print k/1024}')"; done
printf '  after %.1f\n' "$(awk -v k="$after" 'BEGIN{print k/1024}')"
grep -E '^posted|Requests/sec' "$work/soak.out" | sed 's/^/  /'
# Flat: the last sample within 10% (or 16 MiB) of the first sample taken under load.
first="${samples[0]:-$after}"; last="${samples[-1]:-$after}"
awk -v a="$first" -v b="$last" 'BEGIN {
  grow = (b - a) / 1024
  flat = (b <= a * 1.10 || grow <= 16) ? "flat" : "GROWING"
  printf "  growth under load: %+.1f MiB (%s)\n", grow, flat
  printf "[summary] bridge | resident memory growth posting 2 MiB pages | %+.1f MiB | - | flat\n", grow }'
