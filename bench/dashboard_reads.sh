#!/usr/bin/env bash
# Compares two builds of the desktop application on a long book's dashboard:
# the 200-chapter folder with ten years of history (3,650 snapshots), a
# matching activity log and a challenge. For each build it prints the data
# files opened by one GET /api/data and one POST /api/snapshot (strace), and
# the server's CPU time per warm GET /api/data, the two servers measured in
# alternating rounds so a busy machine weighs on both alike.
#   bench/dashboard_reads.sh BUILD_A [BUILD_B] [ROUNDS]
# (each BUILD is a folder holding tallyleaf-gui; needs python3, curl, strace)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=("$1")
[ -n "${2:-}" ] && builds+=("$2")
rounds=${3:-6}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

bash "$here/make_corpus.sh" "$work/book" 200 5000 >/dev/null
python3 - "$work/book" <<'PY'
import datetime, json, os, random, sys
book = sys.argv[1]
random.seed(11)
files = sorted(f for f in os.listdir(book) if f.startswith("chap"))
today = datetime.date.today()
hist, days = [], {}
words = {f: 0 for f in files}
for back in range(3650, 0, -1):
    day = (today - datetime.timedelta(days=back)).isoformat()
    grown = random.sample(files, 3)
    for f in grown:
        words[f] += random.randint(50, 900)
    hist.append({"date": day, "total": sum(words.values()), "counter": 4,
                 "chapters": dict(words), "source": "auto", "saved_at": day + "T22:00:00"})
    days[day] = {"written": 1200, "cut": 150, "checkpoints": 6, "gap": 0,
                 "chapters": {f: [400, 50] for f in grown}}
def dump(name, value):
    with open(os.path.join(book, name), "w") as out:
        out.write(json.dumps(value, indent=2, ensure_ascii=True))
dump(".tallyleaf_history.json", hist)
dump(".tallyleaf_activity.json", {"version": 1, "last": None, "days": days})
start = today - datetime.timedelta(days=10)
end = today + datetime.timedelta(days=19)
dump(".tallyleaf_challenge.json", {"start": start.isoformat(), "end": end.isoformat(), "goal": 50000,
     "baseline": hist[-11]["total"], "baseline_chapters": hist[-11]["chapters"], "days_off": []})
PY

# Starts build $1's server on the book with its own configuration; sets pid[$1], port[$1].
declare -A pid port
start() {
  local i=$1 gui="${builds[$1]}/tallyleaf-gui"
  mkdir -p "$work/config-$i"
  echo '{"pattern": "chap*.md", "autosave": false}' >"$work/config-$i/config.json"
  TALLYLEAF_CONFIG_DIR="$work/config-$i" "$gui" --no-open --port 0 -d "$work/book" >"$work/out-$i" 2>&1 &
  pid[$i]=$!
  for _ in $(seq 300); do
    port[$i]=$(sed -n 's/.*running at http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/out-$i")
    [ -n "${port[$i]}" ] && curl -sf "http://127.0.0.1:${port[$i]}/health" >/dev/null && return 0
    sleep 0.1
  done
  echo "server ${builds[$i]} did not start"; exit 1
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
get() { curl -sf -o /dev/null "http://127.0.0.1:$1/api/data"; }

# The data files opened by one request, counted by name.
opens() {
  local i=$1 method=$2 path=$3
  strace -f -qq -e trace=openat -o "$work/trace-$i" -p "${pid[$i]}" &
  local tracer=$!
  sleep 0.5
  curl -sf -o /dev/null -X "$method" -H 'Content-Type: application/json' \
    ${4:+--data "$4"} "http://127.0.0.1:${port[$i]}$path"
  sleep 0.3
  kill -INT $tracer; wait $tracer 2>/dev/null || true
  for name in config.json .tallyleaf_history.json .tallyleaf_project.json .tallyleaf_challenge.json \
              .tallyleaf_activity.json; do
    printf '  %-26s %s\n' "$name" "$(grep -c "/$name\"" "$work/trace-$i" || true)"
  done
  printf '  %-26s %s\n' "chapter files" "$(grep -cE '/chap[0-9]+\.md"' "$work/trace-$i" || true)"
}

for i in "${!builds[@]}"; do
  start "$i"
  get "${port[$i]}"
  echo "${builds[$i]}: files opened by GET /api/data"
  opens "$i" GET /api/data
  echo "${builds[$i]}: files opened by POST /api/snapshot"
  opens "$i" POST /api/snapshot '{}'
done

declare -A ticks
for i in "${!builds[@]}"; do ticks[$i]=0; get "${port[$i]}"; done
per_round=10
for _ in $(seq "$rounds"); do
  for i in "${!builds[@]}"; do
    before=$(cpu_ticks "${pid[$i]}")
    for _ in $(seq $per_round); do get "${port[$i]}"; done
    ticks[$i]=$(( ticks[$i] + $(cpu_ticks "${pid[$i]}") - before ))
  done
done
hz=$(getconf CLK_TCK)
for i in "${!builds[@]}"; do
  awk -v t="${ticks[$i]}" -v n=$((rounds * per_round)) -v hz="$hz" -v b="${builds[$i]}" \
    'BEGIN {printf "%s: server CPU per warm GET /api/data: %.1f ms (%d requests)\n", b, t / hz / n * 1000, n}'
done
