#!/usr/bin/python3
"""Speed of zkt --render on one core, side by side with the FluidSynth command line rendering the same
song with the same SoundFont: each run in turn, wall-clock seconds, the median of each quoted as how
many times faster than real time the song renders.

    bench/render.py build/zkt [song.mid] [runs]

    bench/render.py build/zkt examples/demo.mid 5

Both are pinned to processor 0 with taskset. The speed is the WAV file's length over the wall time of
the whole process (loading the SoundFont included).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def timed(cmd):
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def seconds_of(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    zkt = os.path.abspath(sys.argv[1])
    song = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "demo.mid"))
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory(prefix="zkt-render-bench-") as d:
        ours = os.path.join(d, "zkt.wav")
        theirs = os.path.join(d, "fluidsynth.wav")
        commands = {
            "zkt --render": ["taskset", "-c", "0", zkt, "--render", song, ours],
            "fluidsynth -F": ["taskset", "-c", "0", "fluidsynth", "-ni", "-q", "-r", "44100", "-F", theirs,
                              SOUNDFONT, song],
        }
        for cmd in commands.values():  # warm-up: the SoundFont in the page cache
            timed(cmd)
        walls = {name: [] for name in commands}
        for _ in range(runs):
            for name, cmd in commands.items():
                walls[name].append(timed(cmd))
        lengths = {"zkt --render": seconds_of(ours), "fluidsynth -F": seconds_of(theirs)}
    print("song %s, %d runs each, one core" % (os.path.basename(song), runs))
    for name, w in walls.items():
        median = statistics.median(w)
        print("%-14s  audio %6.2f s  wall median %6.3f s (min %6.3f, max %6.3f)  %6.1fx real time"
              % (name, lengths[name], median, min(w), max(w), lengths[name] / median))
    return 0


if __name__ == "__main__":
    sys.exit(main())
