"""Note times in audio against a song's own times: the songs, the onset finder and the figures, shared
by the timing checks of tests/audio and the benchmark in bench/.

Each song is a line of short wood-block hits (GM program 116), one key, one velocity, so every hit has
the same waveform and its start is the first frame whose level passes a threshold. A song's exact
times come from mido, which follows the tempo map in seconds.
"""

import array
import math
import os
import subprocess
import sys
import time
import wave

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from zkt_tmux import Zkt, song_note_times as exact_times  # noqa: E402,F401

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
HITS = 40
WOODBLOCK = 115
KEY = 76
THRESHOLD = 300  # of 32767: well above FluidSynth's dither, well below a hit's first peak

# name: (division, ticks between hits, tempo map as [(tick, microseconds per quarter)])
SONGS = {
    "div480-120bpm": (480, 120, [(0, 500000)]),
    "div96-133.3bpm": (96, 24, [(0, 450113)]),
    "div1920-97bpm": (1920, 480, [(0, 618557)]),
    # Tempo changes on a hit and between two hits.
    "div96-tempo-map": (96, 24, [(0, 500000), (240, 615385), (492, 423429), (720, 680272)]),
}


def write_song(path, name, hits=HITS):
    """Writes the song `name` of SONGS with `hits` hits to path (format 1: a tempo track and the hits)."""
    division, step, tempos = SONGS[name]
    song = mido.MidiFile(type=1, ticks_per_beat=division)
    meta, at = mido.MidiTrack(), 0
    for tick, tempo in tempos:
        meta.append(mido.MetaMessage("set_tempo", tempo=tempo, time=tick - at))
        at = tick
    meta.append(mido.MetaMessage("end_of_track", time=0))
    line = mido.MidiTrack([mido.Message("program_change", channel=0, program=WOODBLOCK, time=0)])
    at = 0
    for k in range(hits):
        on = division + k * step  # a quarter of lead-in
        line.append(mido.Message("note_on", channel=0, note=KEY, velocity=110, time=on - at))
        line.append(mido.Message("note_off", channel=0, note=KEY, velocity=0, time=step // 4))
        at = on + step // 4
    line.append(mido.MetaMessage("end_of_track", time=division))
    song.tracks += [meta, line]
    song.save(path)


def realtime():
    """The command prefix that runs a program real-time, or nothing where that is not allowed."""
    try:
        ok = subprocess.run(["chrt", "-f", "10", "true"], capture_output=True).returncode == 0
    except OSError:
        ok = False
    return ["chrt", "-f", "10"] if ok else []


def levels(samples):
    """The larger absolute value of each stereo frame of interleaved 16-bit samples."""
    return [max(abs(samples[i]), abs(samples[i + 1])) for i in range(0, len(samples) - 1, 2)]


def read_wav(path):
    with wave.open(path) as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (RATE, 2, 2):
            raise ValueError("%s is not 16-bit stereo at %d Hz" % (path, RATE))
        return levels(array.array("h", w.readframes(w.getnframes())))


def read_raw(path):
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return levels(data)


def onsets(level, gap_s):
    """Frames where a hit starts: the first frame above THRESHOLD after at least half a gap of frames
    below it."""
    quiet_for = int(gap_s * RATE / 2)
    found, quiet = [], quiet_for
    for i, x in enumerate(level):
        if x > THRESHOLD:
            if quiet >= quiet_for:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found


def match(found, exact, window_s=0.03):
    """Each hit of the song with the onset nearest its time, the song's times laid on the onsets where
    the most of them meet one within window_s: [(onset frame, exact seconds)] (a recording may hold a
    click of the stream's start, or lose a hit)."""
    best = []
    for anchor in found[:len(found) // 2 + 1]:
        pairs = []
        for e in exact:
            want = anchor + (e - exact[0]) * RATE
            near = min(found, key=lambda f: abs(f - want))
            if abs(near - want) <= window_s * RATE:
                pairs.append((near, e))
        if len(pairs) > len(best):
            best = pairs
    return best


def p99(values):
    v = sorted(abs(x) for x in values)
    return v[min(len(v) - 1, int(math.ceil(0.99 * len(v))) - 1)]


def figures(level, exact):
    """(hits found, spread, p99 error) in ms of the hits in `level` against the song's times `exact`,
    aligned at their mean (a constant latency taken out)."""
    gaps = [b - a for a, b in zip(exact, exact[1:])]
    pairs = match(onsets(level, min(gaps)), exact)
    if len(pairs) < 2:
        return len(pairs), float("inf"), float("inf")
    err = [(f / RATE - e) * 1000 for f, e in pairs]
    mean = sum(err) / len(err)
    centred = [x - mean for x in err]
    return len(pairs), max(err) - min(err), p99(centred)


def zkt_render(zkt, song, wav, cwd):
    """Plays song with the WAV sink of zkt in tmux, as a user does: /O<wav>, P, back to the menu, Q."""
    with Zkt(zkt, ["/I1", "-O" + wav, song], cwd=cwd) as z:
        z.wait_for("Main Menu", timeout=30)
        z.send("p")
        z.wait_for(" PLAY ", timeout=30)
        z.wait_for("Main Menu", timeout=120)
        z.send("q")
        if z.wait_exit(timeout=30) != 0:
            raise AssertionError("zkt did not quit cleanly:\n" + z.text())


def fluidsynth_render(song, wav):
    """The FluidSynth command line's render of the same song."""
    subprocess.run(["fluidsynth", "-niq", "-r", str(RATE), "-F", wav, SOUNDFONT, song], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def wait_file(path, timeout=10.0):
    end = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < end:
        time.sleep(0.05)
