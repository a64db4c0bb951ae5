#!/bin/bash
# Runs inside the guest (boot.sh): loads the kernel's sequencer and virtual MIDI drivers, runs the ALSA
# unit tests against them, then plays songs with zkt through every sink (cases.py).
#   guest_run.sh <build dir> <out dir>
set -u
build=$1
out=$2
here=$(dirname "$(realpath "$0")")
# No sound server in here: the built-in synth must find no audio and give way to the sequencer.
export PULSE_SERVER=unix:/nonexistent
# Two VirMIDI cards: the second is pulled out during a play.
if ! modprobe -a snd-hrtimer snd-seq-dummy snd-seq-midi || ! modprobe snd-virmidi enable=1,1; then
  echo "guest: cannot load the ALSA sequencer drivers"
  exit 1
fi
rc=0
if [ -e "$out/only" ]; then # bench/timing.sh (the timing case), or the cases named in it
  /usr/bin/python3 "$here/cases.py" guest "$build" "$out"
  exit $?
fi
echo "guest: ALSA unit tests"
"$build/test_midi" --gtest_filter='Alsa*' --gtest_brief=1 || rc=1
echo "guest: zkt through the sinks"
/usr/bin/python3 "$here/cases.py" guest "$build" "$out" || rc=1
exit $rc
