#!/usr/bin/env bash
# The guest step of ./test.sh: zkt's ALSA sinks against the distribution kernel's sequencer and MIDI
# drivers in a QEMU guest (boot.sh), then the guest's serial wire read back here.
#   run.sh <build dir>     (a Release build with zkt, test_midi and zkt_alsa_receiver)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
out=$build/alsa-guest
rm -rf "$out"
mkdir -p "$out"
/usr/bin/python3 "$here/cases.py" prepare "$build" "$out"
rc=0
"$here/boot.sh" "$out" "$here/guest_run.sh" "$build" "$out" || rc=$?
grep -E '^(PASS|FAIL|guest:)|FAILED|PASSED' "$out/console.log" || true
if [ "$rc" -eq 2 ]; then
  echo "the guest step could not boot its guest (see above); it needs qemu-system-x86, linux-image-amd64 and busybox-static from scripts/deps.sh" >&2
  exit 1
fi
/usr/bin/python3 "$here/cases.py" serial "$out" || rc=1
[ "$rc" -eq 0 ] || { echo "guest step failed; whole console: $out/console.log" >&2; exit 1; }
