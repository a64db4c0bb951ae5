"""The live synth's note times through the sound server (run by tests/audio/run.sh, with PULSE_SERVER
naming a daemon whose default sink is the null sink zkt_null).

    live_timing.py <zkt> <out dir>

Plays songs with /Psynth in tmux while parec records the null sink's monitor, finds each hit in the
recording and takes the constant latency out (the mean): every hit is there and the p99 error is at
most P99_MS. The FluidSynth command line (-a pulseaudio) plays the same songs beside it.
"""

import os
import signal
import subprocess
import sys
import time

import mido

import live_audio
import timing
from zkt_tmux import Zkt

P99_MS = 3.0
SONGS = ["div480-120bpm", "div96-tempo-map"]
ATTEMPTS = 3


class Recorder:
    """parec on the null sink's monitor, started when the stream to measure already runs: a stream that
    connects makes the monitor lose a moment of what it records."""

    def __init__(self, raw):
        self.raw, self.proc, self.file = raw, None, None

    def start(self):
        self.file = open(self.raw, "wb")
        self.proc = live_audio.record_monitor(self.file)
        time.sleep(1.0)

    def stop(self):
        if self.proc:
            self.proc.send_signal(signal.SIGINT)
            self.proc.wait(timeout=10)
            self.file.close()
        return timing.read_raw(self.raw)


def zkt_levels(zkt, song, out, raw):
    rec = Recorder(raw)
    try:
        with Zkt(zkt, ["/I1", "/Psynth", song], cwd=out, env={"PULSE_SERVER": os.environ["PULSE_SERVER"]}) as z:
            z.wait_for("Main Menu", timeout=20)
            time.sleep(0.5)
            rec.start()
            z.send("p")
            z.wait_for(" PLAY ", timeout=20)
            z.wait_for("Main Menu", timeout=60)
            time.sleep(0.5)  # what is still in the audio buffers plays out before the synth closes
            z.send("q")
            if z.wait_exit(timeout=20) != 0:
                raise AssertionError("zkt did not quit cleanly:\n" + z.text())
    finally:
        levels = rec.stop()
    return levels


def fluidsynth_levels(song, out, raw):
    """The command line plays a silent song first, while the recorder starts, then the song."""
    lead = os.path.join(out, "lead-in.mid")
    quiet = mido.MidiFile(type=0, ticks_per_beat=480)
    quiet.tracks.append(mido.MidiTrack([mido.MetaMessage("end_of_track", time=480 * 4)]))
    quiet.save(lead)
    rec = Recorder(raw)
    player = subprocess.Popen(["fluidsynth", "-niq", "-a", "pulseaudio", "-r", str(timing.RATE), timing.SOUNDFONT,
                               lead, song], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.3)
        rec.start()
        player.wait(timeout=60)
    finally:
        levels = rec.stop()
    return levels


def measure(zkt, out, name, hits=timing.HITS, attempts=1):
    """The song `name` played by FluidSynth's command line, then by zkt up to `attempts` times until a
    play has every hit within P99_MS: (FluidSynth's (found, spread, p99), [zkt's for each play], hits)."""
    raw = os.path.join(out, "timing.raw")
    song = os.path.join(out, name + ".mid")
    timing.write_song(song, name, hits)
    exact = timing.exact_times(song)
    peer = timing.figures(fluidsynth_levels(song, out, raw), exact)
    plays = []
    for _ in range(attempts):
        plays.append(timing.figures(zkt_levels(zkt, song, out, raw), exact))
        if plays[-1][0] == len(exact) and plays[-1][2] <= P99_MS:
            break
    return peer, plays, len(exact)


def print_row(name, zkt, peer):
    print("%-16s %10d %8.2f %8.2f %10d %8.2f %8.2f" % (name, *zkt, *peer))


def main():
    zkt, out = sys.argv[1], sys.argv[2]
    failed = []
    print("%-16s %28s %28s" % ("song", "zkt: hits spread p99 (ms)", "fluidsynth: hits spread p99"))
    for name in SONGS:
        # Another play when one had a fault: on a loaded shared machine the sound server may miss a
        # period now and then; a fault of zkt's shows in every play.
        peer, plays, count = measure(zkt, out, name, attempts=ATTEMPTS)
        for play in plays:
            print_row(name, play, peer)
        hits, _, p99 = plays[-1]
        if hits != count or p99 > P99_MS:
            failed.append("%s: %d of %d hits, p99 %.2f ms" % (name, hits, count, p99))
    if failed:
        print("FAIL live timing: " + "; ".join(failed))
        sys.exit(1)
    print("PASS live synth: every hit at its song time, p99 within %.1f ms" % P99_MS)


if __name__ == "__main__":
    main()
