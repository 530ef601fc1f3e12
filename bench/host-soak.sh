#!/usr/bin/env bash
# A long drive: vela-host on a new demo device (headless), Music, the first
# playlist playing, the car kit's remote pressing Next every 1.2 s and, in
# between, random taps, drags, keys and now and then a turn of the screen
# (seeded, so a run can be repeated). Prints what the host holds (open files,
# sockets among them, threads, resident memory) 1.5 s after the first track
# started, every 60 s, and the last one taken before the host ended.
#   host-soak.sh [BIN_DIR] [MINUTES] [SEED]
# Defaults: build/bin, 30 minutes, seed 1. The host's log is kept in the
# folder printed first.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
minutes=${2:-30}
seed=${3:-1}
work=$(mktemp -d /tmp/host-soak.XXXXXX)
echo "work folder: $work"
cycles=$((minutes * 60 * 10 / 12))
python3 - "$cycles" "$seed" >"$work/script.txt" <<'PY'
import random, sys
cycles, seed = int(sys.argv[1]), int(sys.argv[2])
r = random.Random(seed)
keys = ["UP", "DOWN", "LEFT", "RIGHT", "RETURN", "0", "5", "A", "F1", "F2", "VOLUME_UP", "VOLUME_DOWN"]
out = ["wait frame", "wait 3000", "tap 240 650", "wait 1500", "tap 393 250", "wait 2500",
       "tap 200 180", "wait 4000", "bluetooth radio on", "bluetooth connect audio", "wait 500"]
for i in range(cycles):
    out.append("bluetooth next")
    left = 1200
    for _ in range(r.randint(1, 3)):
        x, y = r.randint(0, 479), r.randint(0, 799 if r.random() < 0.5 else 479)
        kind = r.random()
        if kind < 0.6:
            out.append(f"tap {x} {y}")
        elif kind < 0.75:
            out.append(f"drag {x} {y} {r.randint(0, 479)} {r.randint(0, 479)} 200")
            left -= 200
        elif kind < 0.97:
            out.append(f"key {r.choice(keys)}")
        else:
            out.append("rotate")
        step = r.randint(50, 300)
        out.append(f"wait {step}")
        left -= step
    if i % 10 == 9:
        out.append("bluetooth play")
    out.append(f"wait {max(left, 100)}")
out += ["wait 5000", "quit"]
print("\n".join(out))
PY

MESA_SHADER_CACHE_DISABLE=true "$bin/vela-host" --data "$work/data" --headless --script "$work/script.txt" \
  >"$work/host.log" 2>&1 &
pid=$!

started() { grep -c ') Playing ' "$work/host.log" || true; }
held() {
  [ -d "/proc/$pid" ] || return 1
  local files sockets threads memory
  files=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  sockets=$(find "/proc/$pid/fd" -lname 'socket:*' 2>/dev/null | wc -l)
  threads=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
  memory=$(awk '/^(VmRSS|RssAnon|RssFile):/ {printf "%.1f ", $2 / 1024}' "/proc/$pid/status" 2>/dev/null)
  set -- "$1" $memory
  printf '%-8s %5ds tracks %5d  open files %4d  sockets %3d  threads %3d  RSS %6.1f MB (anon %.1f, files %.1f)\n' \
    "$1" "$SECONDS" "$(started)" "$files" "$sockets" "$threads" "${2:-0}" "${3:-0}" "${4:-0}"
}

SECONDS=0
until [ "$(started)" -ge 1 ]; do
  kill -0 $pid 2>/dev/null || { echo "the host ended before a track started"; tail -20 "$work/host.log"; exit 1; }
  sleep 0.2
done
sleep 1.5
held start
last=$SECONDS
final=""
while kill -0 $pid 2>/dev/null; do
  sleep 5
  reading=$(held end) || break
  final=$reading
  if ((SECONDS - last >= 60)); then echo "${reading/end     /during  }"; last=$SECONDS; fi
done
# The last reading taken while the host still ran (within 5 s of its end).
echo "$final"
wait $pid || echo "the host exited with $?"
echo "errors in the log: $(grep -c 'ERROR' "$work/host.log" || true)"
