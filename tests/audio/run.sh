#!/usr/bin/env bash
# The audio step of ./test.sh: the WAV render's note times (wav_timing.py); then, through a PulseAudio
# null sink of our own (pulse.sh), the built-in synth playing songs live, its monitor recorded, and the
# recording checked against the WAV render of the same song (live_audio.py) and against the songs' own
# times (live_timing.py); and zkt --play from the shell, whose last note rings out before it ends
# (shell_play.py).   run.sh <build dir>
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
out=$build/live-audio
rm -rf "$out"
mkdir -p "$out/wav"
/usr/bin/python3 "$here/wav_timing.py" "$build/zkt" "$out/wav"
"$here/pulse.sh" "$out" sh -c '/usr/bin/python3 "$0/live_audio.py" "$1/zkt" "$2" &&
  /usr/bin/python3 "$0/live_timing.py" "$1/zkt" "$2" &&
  /usr/bin/python3 "$0/shell_play.py" "$1/zkt" "$2/shell-play"' "$here" "$build" "$out"
