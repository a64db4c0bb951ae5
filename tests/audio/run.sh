#!/usr/bin/env bash
# The live-audio step of ./test.sh: a PulseAudio daemon of our own with a null sink, the built-in synth
# playing a song into it, its monitor recorded, and the recording checked against the WAV render of
# the same song (live_audio.py).   run.sh <build dir>
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
out=$build/live-audio
rm -rf "$out"
mkdir -p "$out/run" "$out/home"
# Everything of the daemon stays in $out: its socket, its state, no user's configuration.
export XDG_RUNTIME_DIR=$out/run HOME=$out/home PULSE_RUNTIME_PATH=$out/run/pulse PULSE_STATE_PATH=$out/home/state
export PULSE_SERVER=unix:$out/run/native
pulseaudio -n --daemonize=no --realtime=yes --high-priority=yes --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-module-loading=no \
  --log-target=file:"$out/pulseaudio.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$out/run/native" \
  -L "module-null-sink sink_name=zkt_null rate=44100 channels=2" &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 $daemon 2>/dev/null || { cat "$out/pulseaudio.log" >&2; echo "live audio: PulseAudio did not start" >&2; exit 1; }
  sleep 0.1
done
pactl info >/dev/null || { cat "$out/pulseaudio.log" >&2; echo "live audio: PulseAudio does not answer" >&2; exit 1; }
pactl set-default-sink zkt_null
/usr/bin/python3 "$here/live_audio.py" "$build/zkt" "$out"
