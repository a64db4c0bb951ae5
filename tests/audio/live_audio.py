"""The built-in synth's live audio against its WAV render (run by tests/audio/run.sh, with PULSE_SERVER
naming a daemon whose default sink is the null sink zkt_null).

    live_audio.py <zkt> <out dir>

Plays a short song with /Psynth in tmux while parec records the null sink's monitor, renders the same
song into a WAV file with /O, and compares the two: the same notes start at the same times (within
30 ms, the recording's latency taken out at the first note), the recording has no dropouts (2 ms or
more of silence while the render sounds), and its level is within 1 dB of the render's.
"""

import array
import math
import os
import signal
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zkt_tmux import Zkt  # noqa: E402

import timing  # noqa: E402

RATE = 44100
BLOCK = RATE // 1000  # 1 ms
NOTES = 8
NOTE_MS = 100
ONSET_TOLERANCE_MS = 30
DROPOUT_MS = 2
LEVEL_TOLERANCE_DB = 1.0
PRE_ROLL_S = 1.5
POST_ROLL_S = 1.0
ATTEMPTS = 3


def write_song(path):
    import mido
    song = mido.MidiFile(type=1, ticks_per_beat=480)
    meta = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                           mido.MetaMessage("end_of_track", time=480 * (NOTES + 2))])
    notes = mido.MidiTrack([mido.Message("program_change", channel=0, program=0, time=0)])
    for k in range(NOTES):
        # a note every 500 ms (480 ticks), 100 ms long: each onset stands out of the tail before it
        notes.append(mido.Message("note_on", channel=0, note=60 + 2 * k, velocity=110,
                                  time=384 if k else 240))
        notes.append(mido.Message("note_off", channel=0, note=60 + 2 * k, velocity=0, time=96))
    notes.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks += [meta, notes]
    song.save(path)


def play(zkt, args, out, pre_roll=0.0, post_roll=0.0):
    with Zkt(zkt, args + ["song.mid"], cwd=out, env={"PULSE_SERVER": os.environ["PULSE_SERVER"]}) as z:
        z.wait_for("Main Menu", timeout=20)
        time.sleep(pre_roll)  # the sound server starts the new stream, and its monitor, only after a while
        z.send("p")
        z.wait_for(" PLAY ", timeout=20)
        z.wait_for("Main Menu", timeout=60)
        time.sleep(post_roll)  # what is still in the audio buffers plays out before the synth closes
        z.send("q")
        if z.wait_exit(timeout=20) != 0:
            raise AssertionError("zkt did not quit cleanly:\n" + z.text())


def mono(samples):
    return [(samples[i] + samples[i + 1]) / 2 for i in range(0, len(samples) - 1, 2)]


def envelope(m):
    """RMS of each 1 ms block."""
    return [math.sqrt(sum(x * x for x in m[i:i + BLOCK]) / BLOCK)
            for i in range(0, len(m) - BLOCK + 1, BLOCK)]


def onsets(env):
    """Blocks where the sound rises sharply (the 5 ms level at least doubles within 10 ms and passes a
    tenth of the loudest level), at least 200 ms apart."""
    smooth = [sum(env[max(0, i - 4):i + 1]) / 5 for i in range(len(env))]
    floor = max(smooth) / 10
    found, last = [], -1000
    for i in range(10, len(smooth)):
        if smooth[i] > floor and smooth[i] > 2 * smooth[i - 10] + 1 and i - last > 200:
            found.append(i - 5)
            last = i
    return found


def dropouts(live, render, offset, start, end):
    """Runs of DROPOUT_MS or more of exact silence in live samples start..end while the render, offset
    samples earlier, sounds there."""
    floor = max(abs(x) for x in render) / 50
    runs, zero = 0, 0
    for i in range(start, min(end, len(live), len(render) + offset)):
        zero = zero + 1 if live[i] == 0 else 0
        if zero == DROPOUT_MS * RATE // 1000:
            j = i - offset
            if max(abs(x) for x in render[max(0, j - zero):j + 1]) > floor:
                runs += 1
    return runs


def rms(m, start, end):
    part = m[start:end]
    return math.sqrt(sum(x * x for x in part) / max(1, len(part)))


def record_monitor(f):
    """parec recording the null sink's monitor into the file f (stop it with SIGINT)."""
    # The recorder is real-time where the system allows it, as the synth and the sound server are:
    # a recorder that falls behind loses samples of its own, which would read as zkt's dropouts.
    return subprocess.Popen(timing.realtime() + ["parec", "-d", "zkt_null.monitor", "--raw", "--format=s16le",
                                                 "--rate=%d" % RATE, "--channels=2", "--latency-msec=20"], stdout=f)


def record_during(raw, action):
    """The null sink's monitor, recorded into the file raw while action() runs, as mono samples."""
    with open(raw, "wb") as f:
        rec = record_monitor(f)
        try:
            action()
        finally:
            rec.send_signal(signal.SIGINT)
            rec.wait(timeout=10)
    live = array.array("h")
    with open(raw, "rb") as f:
        live.frombytes(f.read())
    return mono(live)


def record_live(zkt, out, raw):
    return record_during(raw, lambda: play(zkt, ["/I1", "/Psynth"], out, PRE_ROLL_S, POST_ROLL_S))


def compare(live_m, render_m):
    """What is wrong with the recording against the render (nothing: [])."""
    render_on, live_on = onsets(envelope(render_m)), onsets(envelope(live_m))
    if len(render_on) != NOTES:
        return ["the render has %d onsets, not %d" % (len(render_on), NOTES)]
    if len(live_on) != len(render_on):
        return ["the recording has %d onsets, the render %d" % (len(live_on), len(render_on))]
    problems = []
    worst = max(abs((l - live_on[0]) - (r - render_on[0])) for l, r in zip(live_on, render_on))
    print("onsets: %d, latest by %d ms" % (len(live_on), worst))
    if worst > ONSET_TOLERANCE_MS:
        problems.append("an onset is off by %d ms" % worst)
    # The sounding part: from the first note's start to the last one's end (the play's end cuts the
    # tails, at slightly different places in the two).
    r0, l0 = render_on[0] * BLOCK, live_on[0] * BLOCK
    span = min((render_on[-1] - render_on[0] + NOTE_MS) * BLOCK, len(render_m) - r0)
    gaps = dropouts(live_m, render_m, l0 - r0, l0, l0 + span)
    print("dropouts of %d ms or more: %d" % (DROPOUT_MS, gaps))
    if gaps:
        problems.append("%d dropouts" % gaps)
    live_level, render_level = rms(live_m, l0, l0 + span), rms(render_m, r0, r0 + span)
    level = 20 * math.log10(max(1e-9, live_level) / max(1e-9, render_level))
    print("level of the recording against the render: %+.2f dB" % level)
    if abs(level) > LEVEL_TOLERANCE_DB:
        problems.append("the level differs by %.2f dB" % level)
    return problems


def main():
    zkt, out = sys.argv[1], sys.argv[2]
    write_song(os.path.join(out, "song.mid"))
    render_path = os.path.join(out, "render.wav")
    play(zkt, ["/I1", "-O" + render_path], out)
    with wave.open(render_path) as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (RATE, 2, 2):
            raise SystemExit("FAIL live audio: the render is not 16-bit stereo at %d Hz" % RATE)
        render_m = mono(array.array("h", w.readframes(w.getnframes())))
    # Another play when one had a fault: on a loaded shared machine the sound server may miss its 23 ms
    # now and then; a fault of zkt's (a buffer too small, notes late) shows in every play.
    for attempt in range(1, ATTEMPTS + 1):
        problems = compare(record_live(zkt, out, os.path.join(out, "live-%d.raw" % attempt)), render_m)
        if not problems:
            print("PASS live audio through PulseAudio matches the WAV render")
            return
        print("live audio, play %d: %s" % (attempt, "; ".join(problems)))
    print("FAIL live audio: " + "; ".join(problems))
    sys.exit(1)


if __name__ == "__main__":
    main()
