#!/usr/bin/env bash
# When the listener hears each note: every output path of zkt, side by side with its peer, in one run.
#   bench/timing.sh [build dir]          (a Release build with zkt and zkt_alsa_receiver; default build/)
#
# ALSA rows: in the QEMU guest of tests/alsa (booted once), a receiver stamps each event with its own
# queue's real time; each note-on's arrival against its song time (mido), after the constant latency:
# p99 of the error and the spread p99 - p1, for zkt /I1 and aplaymidi on the same songs, zkt /I5
# through a VirMIDI device, and the p99 deviation of zkt's timing clock (F8h) spacing.
# CPU rows: a play of demo.mid with /I0 beside bench_sleeper, which only sleeps to each event. The
# built-in synth's paths (WAV render, live) are measured by bench/synth_timing.py.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
top=$(dirname "$here")
build=$(realpath "${1:-$top/build}")

echo "== ALSA sequencer (/I1) and rawmidi (/I5) at the receiver, against aplaymidi (QEMU guest)"
out=$build/bench-timing-guest
rm -rf "$out"
mkdir -p "$out"
touch "$out/only"
/usr/bin/python3 "$top/tests/alsa/cases.py" timing-songs "$build" "$out"
"$top/tests/alsa/boot.sh" "$out" "$top/tests/alsa/guest_run.sh" "$build" "$out" >/dev/null || true
if [ -s "$out/timing.txt" ]; then cat "$out/timing.txt"; else grep -E '^(FAIL|guest:)' "$out/console.log" || true; fi

echo "== CPU of a play of examples/demo.mid with /I0, beside a program that only sleeps to each event (one run)"
times=$build/bench-demo-times.txt
/usr/bin/python3 - "$top/examples/demo.mid" > "$times" <<'PY'
import sys
import mido
f = mido.MidiFile(sys.argv[1])
times, t = set(), 0.0
for msg in f:  # every event, in seconds
    t += msg.time
    if not msg.is_meta:
        times.add(round(t, 6))
tick, sec, tempo, clock = 0, 0.0, 500000, 0.0  # and 24 timing clocks per quarter through the tempo map
for msg in mido.merge_tracks(f.tracks):
    while clock <= tick + msg.time:
        times.add(round(sec + (clock - tick) * tempo / 1e6 / f.ticks_per_beat, 6))
        clock += f.ticks_per_beat / 24.0
    sec += msg.time * tempo / 1e6 / f.ticks_per_beat
    tick += msg.time
    if msg.type == "set_tempo":
        tempo = msg.tempo
print("\n".join("%.6f" % x for x in sorted(times)))
PY
"$build/bench_sleeper" "$times" 30 &
sleeper=$!
echo "zkt: $(/usr/bin/python3 "$here/play_cpu.py" "$build/zkt" "$top/examples/demo.mid" 30 /I0)"
wait "$sleeper"
