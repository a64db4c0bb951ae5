#!/usr/bin/env bash
# Runs a command beside a PulseAudio daemon of our own whose default sink is a null sink, zkt_null:
#   pulse.sh <dir> <command> [args...]
# Everything of the daemon stays in <dir>: its socket, its state, no user's configuration; the
# command gets PULSE_SERVER naming it. The daemon ends with the command.
set -euo pipefail
out=$(realpath "$1")
shift
mkdir -p "$out/run" "$out/home"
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
"$@"
