#!/usr/bin/env bash
# When the listener hears each note: every output path of zkt, side by side with its peer, in one run.
#   bench/timing.sh [build dir]          (a Release build with zkt and zkt_alsa_receiver; default build/)
#
# ALSA rows: in the QEMU guest of tests/alsa (booted once), a receiver stamps each event with its own
# queue's real time; each note-on's arrival against its song time (mido), after the constant latency:
# p99 of the error and the spread p99 - p1, for zkt /I1 and aplaymidi on the same songs, zkt /I5
# through a VirMIDI device, and the p99 deviation of zkt's timing clock (F8h) spacing.
# The built-in synth's rows (WAV render, live through PulseAudio) belong in the section below them.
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
