#!/usr/bin/env bash
# Measures the desktop application's server: the dashboard of the 200-chapter
# folder cold and warm, requests per second on a small project with keep-alive
# connections, memory before and after 100,000 requests, resident memory with
# the big project open, and that hostile clients (1,000 connections at once, a
# client that never finishes its request) do not stop it answering others.
#   bench/api_load.sh [BUILD_DIR]     (default: build; needs wrk and python3)
set -euo pipefail
build=${1:-build}
gui="$build/tallyleaf-gui"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

bash "$here/make_corpus.sh" "$work/big" 200 5000 >/dev/null
bash "$here/make_corpus.sh" "$work/small" 5 2000 >/dev/null

# Starts the launcher on a folder; sets $port and $pid.
start() {
  TALLYLEAF_CONFIG_DIR="$work/config-$1" "$gui" --no-open --port 0 -d "$2" >"$work/out-$1" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/.*running at http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/out-$1")
    [ -n "$port" ] && curl -sf "http://127.0.0.1:$port/health" >/dev/null && return 0
    sleep 0.1
  done
  echo "server did not start"; exit 1
}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

start big "$work/big"
cold=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/api/data")
python3 - "$port" <<'PY'
import http.client, sys, time
port = int(sys.argv[1])
conn = http.client.HTTPConnection("127.0.0.1", port)
times = []
for _ in range(300):
    t = time.perf_counter()
    conn.request("GET", "/api/data")
    r = conn.getresponse(); r.read()
    assert r.status == 200
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print(f"GET /api/data, 200 chapters (1,000,000 words), warm: p50 {times[len(times)//2]:.2f} ms, "
      f"p95 {times[int(len(times)*0.95)]:.2f} ms")
PY
echo "GET /api/data, 200 chapters, cold (first request): $(awk -v t="$cold" 'BEGIN {printf "%.1f", t*1000}') ms"
echo "Resident memory with the 200-chapter project open: $(( $(rss_kb $pid) / 1024 )) MB"
kill -TERM $pid; wait $pid || true

start small "$work/small"
curl -s "http://127.0.0.1:$port/api/data" >/dev/null
before=$(rss_kb $pid)
wrk -t2 -c8 -d20s "http://127.0.0.1:$port/api/data" | tee "$work/wrk.txt" | grep -E "Requests/sec|requests in|Non-2xx|Socket errors" || true
after=$(rss_kb $pid)
echo "Resident memory of the small project: $((before / 1024)) MB before, $((after / 1024)) MB after"

# Hostile clients: 1,000 connections at once, and a client that never finishes.
wrk -t2 -c1000 -d5s "http://127.0.0.1:$port/health" 2>&1 | grep -E "Requests/sec|Socket errors" || true
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /api/data HTTP/1.1\r\nHost: 127.0.0.1\r\n' >&3   # never ends its headers
t=$(curl -s -o /dev/null -w '%{http_code} in %{time_total}s' "http://127.0.0.1:$port/api/data")
echo "A request while a slow client holds a connection: $t"
exec 3>&-
kill -TERM $pid; wait $pid || true
