"""The WAV render's note times (run by tests/audio/run.sh; needs no sound server).

    wav_timing.py <zkt> <out dir>

Renders songs at divisions 96, 480 and 1920, at fractional tempos and with a tempo map, twice each and
all at once, as a user does (/O<file>.wav, P), and finds each hit's first frame: against the song's
exact times (mido) the hits spread by at most SPREAD_MS (FluidSynth starts a note at its next 64-frame
block, 1.45 ms), and the two renders of a song are the same bytes, the same as zkt --render writes. The FluidSynth command line's render
(-F) of each song is measured beside it.
"""

import os
import subprocess
import sys
import threading

import timing

SPREAD_MS = 1.6


def measure(zkt, out, hits=timing.HITS):
    """Each song rendered twice at once by the screen, once by zkt --render and once by the FluidSynth
    command line: rows of (song, hits, zkt's (found, spread, p99), FluidSynth's, what differs)."""
    songs = {name: os.path.join(out, name + ".mid") for name in timing.SONGS}
    for name, path in songs.items():
        timing.write_song(path, name, hits)
    jobs, failed = [], []

    def render(path, wav):
        try:
            timing.zkt_render(zkt, path, wav, out)
        except Exception as e:  # noqa: BLE001 - told below, with the song
            failed.append("%s: %s" % (wav, e))

    for name, path in songs.items():
        for k in (1, 2):
            jobs.append(threading.Thread(target=render, args=(path, os.path.join(out, "%s-%d.wav" % (name, k)))))
    for j in jobs:
        j.start()
    for j in jobs:
        j.join()
    if failed:
        raise SystemExit("FAIL WAV timing: " + "; ".join(failed))
    rows = []
    for name, path in songs.items():
        exact = timing.exact_times(path)
        first, second = (os.path.join(out, "%s-%d.wav" % (name, k)) for k in (1, 2))
        peer = os.path.join(out, name + "-fluidsynth.wav")
        timing.fluidsynth_render(path, peer)
        shell = os.path.join(out, name + "-shell.wav")
        subprocess.run([zkt, "--render", path, shell], check=True, timeout=120)
        differs = []
        with open(first, "rb") as a, open(second, "rb") as b, open(shell, "rb") as c:
            screen = a.read()
            if b.read() != screen:
                differs.append("two renders differ")
            if c.read() != screen:
                differs.append("zkt --render differs from the screen's render")
        rows.append((name, len(exact), timing.figures(timing.read_wav(first), exact),
                     timing.figures(timing.read_wav(peer), exact), differs))
    return rows


def print_rows(rows):
    print("%-16s %28s %28s" % ("song", "zkt: hits spread p99 (ms)", "fluidsynth -F: spread p99"))
    for name, _, (hits, spread, p99), (_, peer_spread, peer_p99), _ in rows:
        print("%-16s %10d %8.2f %8.2f %19.2f %8.2f" % (name, hits, spread, p99, peer_spread, peer_p99))


def main():
    zkt, out = sys.argv[1], sys.argv[2]
    rows = measure(zkt, out)
    print_rows(rows)
    problems = []
    for name, count, (hits, spread, _), _, differs in rows:
        if hits != count:
            problems.append("%s: %d of %d hits found" % (name, hits, count))
        elif spread > SPREAD_MS:
            problems.append("%s: the hits spread by %.2f ms" % (name, spread))
        problems += ["%s: %s" % (name, d) for d in differs]
    if problems:
        raise SystemExit("FAIL WAV timing: " + "; ".join(problems))
    print("PASS WAV render: every hit at its song time, the same bytes in two renders and in --render")


if __name__ == "__main__":
    main()
