#!/usr/bin/python3
"""When the listener hears each note of the built-in synth, side by side with the FluidSynth command
line on the same songs and SoundFont, in one run: the WAV render (-F) and live through a PulseAudio
null sink (-a pulseaudio), each hit's start against the song's own time (mido) after the constant
latency, for songs of 16th-note wood blocks at divisions 96, 480 and 1920, fractional tempos and a
tempo map.

    bench/synth_timing.py build/zkt [hits] [live rounds]

    bench/synth_timing.py build/zkt 80 3

Starts a PulseAudio daemon of its own (tests/audio/pulse.sh) for the live rows. Prints, per song, the
hits found, their spread (max - min) and the p99 error in ms; live, a row per round.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = os.path.join(HERE, "..", "tests", "audio")
sys.path.insert(0, AUDIO)
import live_timing  # noqa: E402
import timing  # noqa: E402
import wav_timing  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    zkt = os.path.abspath(sys.argv[1])
    hits = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory(prefix="zkt-synth-timing-") as out:
        if "ZKT_BENCH_PULSE" not in os.environ:
            print("== WAV render (/O<file>.wav), against fluidsynth -F")
            wav_timing.print_rows(wav_timing.measure(zkt, out, hits))
            env = dict(os.environ, ZKT_BENCH_PULSE="1")
            return subprocess.run([os.path.join(AUDIO, "pulse.sh"), out, sys.executable, __file__, zkt, str(hits),
                                   str(rounds)], env=env).returncode
        print("== live (/Psynth) through a PulseAudio null sink, against fluidsynth -a pulseaudio")
        print("%-16s %28s %28s" % ("song", "zkt: hits spread p99 (ms)", "fluidsynth: hits spread p99"))
        for name in timing.SONGS:
            for _ in range(rounds):
                peer, plays, _ = live_timing.measure(zkt, out, name, hits)
                live_timing.print_row(name, plays[0], peer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
