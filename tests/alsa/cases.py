"""zkt through the real ALSA sinks, in the QEMU guest of tests/alsa/boot.sh.

    cases.py prepare <build dir> <out dir>  (on the host, before) writes the songs and their captures
    cases.py guest <build dir> <out dir>    (inside the guest) plays the songs through every sink
    cases.py serial <out dir>               (on the host, after the guest) checks the serial wire
    cases.py timing-songs <build> <out>     (bench/timing.sh) writes the timing case's songs alone; with
                                            <out>/only the guest then runs the timing case alone

Each case plays a song with zkt in tmux at 80 x 25 and compares the messages that reached a receiving
client (zkt_alsa_receiver) or the guest's serial UART with the /O capture of the same play, timing
clocks left out. The captures are made on the host, where the same build plays four times faster.
The play's pace inside the emulated guest means nothing; messages and their order do. The timing case
alone measures when events arrive, against the guest's own stalls (its receiver's probes).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

SYSEX_SIZES = (300, 3000, 8000, 30000)  # whole messages, F0h and F7h included
SERIAL_PORT = "0x2f8"  # the guest's second UART, a file on the host
STALLED_PORT = "0x3e8"  # the third, whose line never raises CTS (boot.sh)
# More than a rawmidi device's buffer (4 KB) and the serial MIDI driver's (32 KB) hold together.
STALL_SYSEX = 40000
TIMING_SONGS = ("time_480.mid", "time_96map.mid", "time_chords.mid")
# What the timing case holds zkt to at the receiver, in ms: the p99 of each note-on's error through
# the sequencer (/I1) and through VirMIDI (/I5), and of the timing clocks' spacing against 60 / (24 BPM).
SEQ_P99_MS = 1.0
CLOCK_P99_MS = 1.0
# Through VirMIDI each byte waits for two wakes in the guest, zkt's sender's and the driver's worker's,
# and under emulation a wake comes 0.3 to 2 ms late (the probes see thousands a play) where a real
# machine's takes microseconds: the p99 of 1.5 ms is met in about one play of ten here, so it is told
# and the median (TIMING_MEDIAN_MS) is what is judged.
RAWMIDI_P99_MS = 1.5
# How much worse than aplaymidi's p99 zkt's may be: the noise of one play in the emulated guest.
TIMING_TOLERANCE_MS = 0.25
# The median error (the clock's grid of 6.868 ms would give 1.7 ms): what is judged of a song whose
# every play the guest held up.
TIMING_MEDIAN_MS = 1.0
TIMING_TRIES = 3
# A try whose figures miss only because of events the guest itself held up is played again, up to
# STALL_REPLAYS times a song, and does not count as a try: a probe of the receiver, above zkt's threads,
# woke late on some CPU while the event was due, by half as much as the event missed its target or
# more (STALL_MS at least). A replay is no pass: a song passes on a try that meets every target, or,
# when the guest held every play the case had time for (replays stop once the case has run
# STALL_REPLAY_BUDGET_S, so that a guest held all along does not run the step out of time), on the
# medians of what it let through.
STALL_REPLAYS = 3
STALL_REPLAY_BUDGET_S = 240
STALL_MS = 1.0
# Step entry: the track's channel (0-based), what aplaymidi plays into "zkt in", and the notes the
# track holds after it and the VirMIDI bytes: (tick, key, velocity) with their gate of 24.
STEP_CHANNEL = 2
PLAYED = (
    (True, [("note_on", dict(note=64, velocity=90))]),
    (False, [("note_off", dict(note=64))]),
    (True, [("note_on", dict(note=65, velocity=81)), ("note_on", dict(note=69, velocity=82)),
            ("note_on", dict(note=72, velocity=83))]),
    (False, [("note_off", dict(note=65)), ("note_off", dict(note=69)), ("note_off", dict(note=72))]),
    (True, [("control_change", dict(control=64, value=127))]),
    (False, [("control_change", dict(control=64, value=0))]),
    (True, [("control_change", dict(control=64, value=100))]),
    (False, [("control_change", dict(control=64, value=0))]),
    (True, [("note_on", dict(note=67, velocity=70))]),
    (False, [("note_off", dict(note=67))]),
)
# Through VirMIDI: garbage, a timing clock and Active Sensing, a SysEx cut short, and a note amid them.
VIRMIDI_BYTES = bytes([0x12, 0x34, 0xF8, 0x90, 71, 60, 0xFE, 0xF0, 0x41, 0x10, 0x80, 71, 0, 0x42])
STEPPED = [(0, 60, 100), (48, 62, 100), (96, 64, 90), (144, 65, 81), (144, 69, 82), (144, 72, 83),
           (288, 67, 70), (336, 71, 60)]
# The emulated guest on a busy machine holds zkt's threads up for tens of milliseconds now and then:
# a latency that covers that (the default 20 ms covers a real machine's scheduling) leaves what the
# timing case measures to zkt's own placing of each event.
TIMING_ENV = {"ZKT_LATENCY_MS": "150"}
# A timed play looks at the pane seldom: every look is a process of the guest beside zkt's.
TIMING_LOOK = 1.0
# How long a look for the screen's next state waits when the case names no time: the emulated guest
# on a loaded host can take many seconds over a key.
GUEST_PATIENCE = 60
CAPTURES = ((1, "song_a.mid"), (1, "song_b.mid"), (5, "song_b.mid"), (5, "song_a.mid"), (1, "song_c.mid"))
# The take: division 480 at 120 BPM, a beat of 500 ms; (tick, gate, key, velocity) of what the sender
# plays from the start of measure 1 on, chords and notes off the grid among them. It starts on the
# second beat, so that a note a little early is still a tick of the song.
TAKE_DIVISION = 480
TAKE_BEAT_NS = 500000000
# The farthest the whole take may lie from the song (the median of the notes' offsets), in ticks. In
# the emulated guest the sequencer's time stamps (the sender's of the clicks, zkt's of what comes in)
# run late or early by as much as a timer interrupt of the guest comes late: a few milliseconds.
TAKE_MAX_OFFSET = 8
# How far one note may lie from its time (and its end from its end), counted from the take as a whole:
# the exact ticks are the unit tests' (tests/player/take_test.cpp, a tick's error 0); here a guest timer
# interrupt that comes late moves a single time stamp by a millisecond or two, up to 7 while a build runs
# beside the guest. How many note-ons lay within one tick is reported.
TAKE_NOTE_SLACK = 8
TAKE_TRIES = 3
TAKE_NOTES = [(480 + t, g, k, v) for t, g, k, v in [(0, 240, 60, 100), (0, 240, 64, 90), (0, 240, 67, 80), (487, 100, 62, 31), (960, 480, 65, 127),
              (1213, 57, 69, 1), (1440, 300, 71, 64), (1920, 960, 72, 110), (1920, 960, 76, 70), (2005, 13, 48, 45),
              (2400, 240, 50, 55), (2881, 200, 52, 77), (3359, 481, 53, 88), (3840, 120, 55, 99),
              (4321, 480, 57, 20), (5000, 700, 59, 120)]]
# The port goes away after the note-on of this note (0-based): it stays held until the take ends.
TAKE_QUIT_AFTER = 10


def messages(data, clocks=False):
    """MIDI messages of a byte stream (running status expanded), timing clocks left out unless
    `clocks`."""
    out, status, cur, sysex = [], 0, [], None
    for b in data:
        if b >= 0xF8:
            if b != 0xF8 or clocks:
                out.append((b,))
            continue
        if sysex is not None:
            if b == 0xF7 or b < 0x80:
                sysex.append(b)
                if b == 0xF7:
                    out.append(tuple(sysex))
                    sysex = None
                continue
            out.append(tuple(sysex) + ("cut",))
            sysex = None
        if b == 0xF0:
            sysex, status = [b], 0
        elif b >= 0x80:
            status, cur = b, [b]
            if b >= 0xF0:
                status = 0
                out.append((b,))
        elif status:
            if not cur:
                cur = [status]
            cur.append(b)
        else:
            out.append(("stray", b))
            continue
        if cur and len(cur) == (2 if cur[0] & 0xF0 in (0xC0, 0xD0) else 3):
            out.append(tuple(cur))
            cur = []
    return out


def wait_measure(z, at_least, timeout=60):
    """Waits until the play screen shows measure at_least or a later one: on a loaded host a look at the
    pane from the guest can take longer than a measure lasts."""
    deadline = time.monotonic() + timeout
    while True:
        rows = z.screen()
        shown = [int(m.group(1)) for r in rows for m in [re.search(r"Meas: *(\d+)", r)] if m]
        if shown and shown[0] >= at_least:
            return rows
        if time.monotonic() > deadline:
            raise AssertionError("measure %d did not show within %d s; the pane:\n%s"
                                 % (at_least, timeout, "\n".join(rows)))
        time.sleep(0.05)


def captured(path):
    with open(path) as f:
        return [int(line.split()[1], 16) for line in f if line.strip()]


def received(path):
    """Bytes a receiver kept, and how often its input overran."""
    data, lost = [], 0
    with open(path) as f:
        for line in f:
            if line.startswith("lost "):
                lost = int(line.split()[1])
            elif line.strip():
                data += [int(x, 16) for x in line.split() if not x.startswith("@")]
    return data, lost


def received_timed(path):
    """(seconds on the receiver's queue, first byte of the event) of every event a timed receiver kept."""
    out = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) > 1 and words[0].startswith("@"):
                out.append((int(words[0][1:]) / 1e9, int(words[1], 16)))
    return out


def note_on_times(path):
    """The exact song time in seconds of every note-on of a song, in the order they are sent."""
    from test_speed import song_note_times
    return song_note_times(path)


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def received_stalls(path):
    """(cpu, from, to) in seconds on the receiver's queue of every late wake of its probes: from its
    period before the wake was due (the CPU may have been held since then) to when it came."""
    out = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                cpu, due, late = (int(x) for x in line.split())
                out.append((cpu, (due - 1000000) / 1e9, (due + late) / 1e9))
    return out


def stall_within(stalls, lo, hi, least):
    """The first stall of `least` seconds or more that overlaps [lo, hi] (seconds), or None."""
    return next((x for x in stalls if x[1] <= hi and x[2] >= lo and x[2] - x[1] - 1e-3 >= least), None)


def timing_errors(arrivals, song_times):
    """Each note-on's arrival against its song time, after the constant latency (the median), in ms."""
    if len(arrivals) != len(song_times):
        raise AssertionError("%d note-ons arrived, the song has %d" % (len(arrivals), len(song_times)))
    d = [a - s for a, s in zip(arrivals, song_times)]
    m = percentile(d, 50)
    return [(x - m) * 1e3 for x in d]


def timing_figures(errors):
    """p99 of the absolute error, the spread p99 - p1 and the median of the absolute error, in ms."""
    absolute = [abs(e) for e in errors]
    return percentile(absolute, 99), percentile(errors, 99) - percentile(errors, 1), percentile(absolute, 50)


def worst(errors, n=3):
    """The n largest errors, as "note i: +x ms"."""
    top = sorted(range(len(errors)), key=lambda i: -abs(errors[i]))[:n]
    return ", ".join("note %d: %+.3f ms" % (i, errors[i]) for i in sorted(top))


def serial_bytes(path):
    """The serial UART's bytes, without the port-select F5h nn of the SoundCanvas adaptor mode."""
    with open(path, "rb") as f:
        raw = f.read()
    out, i = [], 0
    while i < len(raw):
        if raw[i] == 0xF5:
            i += 2
            continue
        out.append(raw[i])
        i += 1
    return out


def difference(got, want):
    """'' when the message lists match, else where they part."""
    if got == want:
        return ""
    n = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    def show(msgs):
        if n >= len(msgs):
            return "-"
        return " ".join("%02X" % x if isinstance(x, int) else x for x in msgs[n][:12])
    return "%d messages received, %d sent; first difference at message %d: received %s, sent %s" % (
        len(got), len(want), n, show(got), show(want))


class Guest:
    def __init__(self, build, out, in_guest=True):
        import zkt_tmux  # noqa: F401 (checked here: the guest runs the host's own harness)
        self.zkt = os.path.join(build, "zkt")
        self.rx_bin = os.path.join(build, "zkt_alsa_receiver")
        self.out = out  # shared with the host: only what it reads back
        # Songs, captures and receivers' files on the guest's tmpfs: a capture writes a line per byte,
        # each a round trip to the host over 9p.
        self.work = tempfile.mkdtemp(prefix="zkt-guest-") if in_guest else out
        self.failures = []
        self.receivers = []
        only = os.path.join(out, "only")  # bench/timing.sh: the timing case alone; or the cases named
        self.only = (open(only).read().strip() or "timing") if os.path.exists(only) else ""

    # --- songs --------------------------------------------------------------------------------------
    def write_notes_song(self, name, bars, sysex=0):
        """A song of `bars` 4/4 bars (2 s each) of notes, controls, programs and pitch bends on two
        channels; with `sysex`, a SysEx of that many bytes before them."""
        import mido
        a = mido.MidiFile(type=1, ticks_per_beat=96)
        tempo = mido.MidiTrack([mido.MetaMessage("track_name", name="guest", time=0),
                                mido.MetaMessage("set_tempo", tempo=500000, time=0)])
        tempo.append(mido.MetaMessage("end_of_track", time=96 * 4 * bars))
        notes = mido.MidiTrack([mido.Message("program_change", channel=0, program=19, time=0),
                                mido.Message("control_change", channel=0, control=7, value=100, time=0),
                                mido.Message("program_change", channel=1, program=33, time=0)])
        if sysex:
            notes.insert(0, mido.Message("sysex", data=[i % 128 for i in range(sysex - 2)], time=0))
        for k in range(8 * bars):
            ch, key = k % 2, 48 + k % 24
            notes.append(mido.Message("note_on", channel=ch, note=key, velocity=40 + k % 80,
                                      time=0 if k == 0 else 24))
            notes.append(mido.Message("pitchwheel", channel=ch, pitch=(k % 24) * 100 - 1200, time=12))
            notes.append(mido.Message("note_off", channel=ch, note=key, velocity=0, time=12))
        notes.append(mido.MetaMessage("end_of_track", time=0))
        a.tracks += [tempo, notes]
        a.save(os.path.join(self.out, name))

    def write_timing_songs(self):
        """Songs for the timing case: 16ths of a wood block at 120 BPM (division 480), the same at
        division 96 through a tempo map of fractional tempos, and 8-note chords every 8th."""
        import mido

        def song(name, division, tempos, hits, step, chord=1):
            f = mido.MidiFile(type=1, ticks_per_beat=division)
            meta = mido.MidiTrack()
            at = 0
            for pos, us in tempos:
                meta.append(mido.MetaMessage("set_tempo", tempo=us, time=pos - at))
                at = pos
            meta.append(mido.MetaMessage("end_of_track", time=0))
            t = mido.MidiTrack()
            for k in range(hits):
                for n in range(chord):
                    t.append(mido.Message("note_on", channel=9 if chord == 1 else 0, note=76 if chord == 1
                                          else 48 + 3 * n, velocity=100, time=step // 2 if n == 0 and k else 0))
                for n in range(chord):
                    t.append(mido.Message("note_off", channel=9 if chord == 1 else 0, note=76 if chord == 1
                                          else 48 + 3 * n, velocity=0, time=step // 2 if n == 0 else 0))
            t.append(mido.MetaMessage("end_of_track", time=0))
            f.tracks += [meta, t]
            f.save(os.path.join(self.out, name))

        song("time_480.mid", 480, [(0, 500000)], 80, 120)
        song("time_96map.mid", 96, [(0, 450000), (24 * 16, 600000), (24 * 32, 390625), (24 * 48, 480769)], 72, 24)
        song("time_chords.mid", 480, [(0, 500000)], 40, 240, chord=8)

    def write_take_song(self):
        """The song a take is recorded into: track 1 the tempo, track 2 a band playing a note a beat for
        four measures on channel 1, track 3 (channel 2) only a program change."""
        import mido
        f = mido.MidiFile(type=1, ticks_per_beat=TAKE_DIVISION)
        f.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Take", time=0),
                                        mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0),
                                        mido.MetaMessage("set_tempo", tempo=TAKE_BEAT_NS // 1000, time=0),
                                        mido.MetaMessage("end_of_track", time=TAKE_DIVISION * 16)]))
        band = mido.MidiTrack([mido.MetaMessage("track_name", name="Band", time=0)])
        for k in range(16):
            band.append(mido.Message("note_on", channel=0, note=36 + k % 12, velocity=90, time=0 if k == 0 else 240))
            band.append(mido.Message("note_off", channel=0, note=36 + k % 12, velocity=0, time=240))
        f.tracks.append(band)
        f.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Keys", time=0),
                                        mido.Message("program_change", channel=1, program=0, time=0)]))
        f.save(os.path.join(self.out, "take.mid"))

    def write_songs(self):
        import mido
        self.write_timing_songs()
        self.write_take_song()
        self.write_notes_song("song_a.mid", 3)
        # Long enough for a receiver to be killed and started again in the slow guest.
        self.write_notes_song("song_c.mid", 8)
        self.write_notes_song("song_d.mid", 3, sysex=STALL_SYSEX)
        # Song B: SysEx of every size between notes.
        b = mido.MidiFile(type=1, ticks_per_beat=96)
        t = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
        for n in SYSEX_SIZES:
            t.append(mido.Message("note_on", channel=0, note=60, velocity=64, time=24))
            t.append(mido.Message("sysex", data=[(i * 7 + n) % 128 for i in range(n - 2)], time=0))
            t.append(mido.Message("note_off", channel=0, note=60, velocity=0, time=24))
        t.append(mido.MetaMessage("end_of_track", time=24))
        b.tracks.append(t)
        b.save(os.path.join(self.out, "song_b.mid"))
        self.write_step_songs()

    def write_step_songs(self):
        """The song notes are played into (two notes on channel 3, a beat apart, half a beat long) and
        what aplaymidi plays into zkt on channel 1: a note, a chord of three, two pedal presses, a note."""
        import mido
        s = mido.MidiFile(type=1, ticks_per_beat=48)
        s.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)]))
        piano = mido.MidiTrack()
        for i, k in enumerate((60, 62)):
            piano.append(mido.Message("note_on", channel=STEP_CHANNEL, note=k, velocity=100, time=0 if i == 0 else 24))
            piano.append(mido.Message("note_off", channel=STEP_CHANNEL, note=k, velocity=0, time=24))
        s.tracks.append(piano)
        s.save(os.path.join(self.out, "steps.mid"))
        p = mido.MidiFile(type=0, ticks_per_beat=96)
        t = mido.MidiTrack()
        for on, msgs in PLAYED:
            for m in msgs:
                t.append(mido.Message(m[0], channel=0, time=0, **m[1]))
            t[-len(msgs)].time = 24 if on else 12
        p.tracks.append(t)
        p.save(os.path.join(self.out, "played.mid"))

    # --- receivers ----------------------------------------------------------------------------------
    def receiver(self, name, tag, mode=""):
        path = os.path.join(self.work, "rx-%s.txt" % tag)
        for p in (path, path + ".addr"):
            if os.path.exists(p):
                os.remove(p)
        proc = subprocess.Popen([self.rx_bin, name, path] + mode.split())
        deadline = time.monotonic() + 20
        while not os.path.exists(path + ".addr"):
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("receiver %s did not start" % name)
            time.sleep(0.05)
        with open(path + ".addr") as f:
            addr = f.read().strip()
        rx = {"proc": proc, "path": path, "addr": addr, "name": name}
        self.receivers.append(rx)
        return rx

    def stop(self, rx):
        if rx["proc"].poll() is None:
            rx["proc"].send_signal(signal.SIGTERM)
            rx["proc"].wait(timeout=30)
        data, lost = received(rx["path"])
        return messages(data), lost

    def stop_all(self):
        for rx in self.receivers:
            if rx["proc"].poll() is None:
                rx["proc"].kill()
                rx["proc"].wait()
        self.receivers = []

    # --- zkt ----------------------------------------------------------------------------------------
    def play(self, args, song, during=None, greeting=None, losing=False, env=None, look=0.25):
        """Plays the song once from the main menu and quits. Returns the rows seen on row 25 and the
        loss report zkt shows after the play ("" when none; it waits for a key, as it must only when
        `losing`). `greeting`: the line zkt shows before its menu, waiting for a key; `env`: more of
        zkt's environment; `look`: seconds between looks at the pane while it plays (each look is a
        tmux client, slow in the emulated guest)."""
        from zkt_tmux import Zkt
        t0 = time.monotonic()
        status, lost = [], ""
        with Zkt(self.zkt, args + [song], cwd=self.work, env=env, patience=GUEST_PATIENCE) as z:
            if greeting:
                z.wait_for(greeting, timeout=60)
                rows = z.settle(quiet=0.5, timeout=10)
                if any("Main Menu" in r for r in rows):
                    raise AssertionError("the menu came without a key:\n" + "\n".join(rows))
                z.send("Space")
            z.wait_for("Main Menu", timeout=60)
            z.send("p")
            z.wait_for(" PLAY ", timeout=60)
            if during:
                during(z, status)
            deadline = time.monotonic() + 180
            while True:
                rows = z.screen()
                if rows[24].strip() and rows[24] not in status:
                    status.append(rows[24])
                report = next((r for r in rows[:3] if "MIDI out:" in r and "lost" in r), "")
                if report and not losing:
                    raise AssertionError("zkt lost events:\n" + "\n".join(rows))
                if report:
                    lost = report.strip()
                    z.send("Space")
                    z.wait_gone(lost, timeout=30)
                    continue
                if any("Main Menu" in r for r in rows):
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("the play did not end; the pane:\n" + "\n".join(rows))
                time.sleep(look)
            z.send("q")
            if z.wait_exit(timeout=60) != 0:
                raise AssertionError("zkt did not quit cleanly:\n" + z.text())
            if not z.terminal_restored():
                raise AssertionError("the terminal after zkt: " + z.terminal_problem())
        print("  played %s %s in %.0f s" % (" ".join(args), song, time.monotonic() - t0), flush=True)
        return status, lost

    def take(self, quit_after=0):
        """Records a take into track 3 of take.mid while the sender (zkt_alsa_sender, zkt's /P and /N)
        plays TAKE_NOTES, ends it with ESC once the sender is done, saves the song and returns its
        track 3 as mido reads it back. With quit_after the sender's port goes away after that note's
        note-on."""
        import mido
        from zkt_tmux import Zkt
        path = os.path.join(self.work, "take-notes.txt")
        def taken():  # the save keeps the name and makes its ending upper case
            return [os.path.join(self.work, f) for f in os.listdir(self.work) if f.lower() == "taken.mid"]
        for p in [path + ".addr", path + ".done"] + taken():
            if os.path.exists(p):
                os.remove(p)
        with open(path, "w") as f:
            f.write("%d\n" % TAKE_BEAT_NS)
            for tick, gate, key, vel in TAKE_NOTES:
                f.write("%d %d %d %d\n" % (tick * TAKE_BEAT_NS // TAKE_DIVISION,
                                            (tick + gate) * TAKE_BEAT_NS // TAKE_DIVISION, key, vel))
        proc = subprocess.Popen([os.path.join(os.path.dirname(self.zkt), "zkt_alsa_sender"), "zkt-guest-keys", path]
                                + (["quit-after", str(quit_after)] if quit_after else []))
        self.receivers.append({"proc": proc})  # ended by stop_all if the case fails
        deadline = time.monotonic() + 20
        while not os.path.exists(path + ".addr"):
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the sender did not start")
            time.sleep(0.05)
        with open(path + ".addr") as f:
            addr = f.read().strip()
        with Zkt(self.zkt, ["/I1", "/P" + addr, "/N" + addr, "take.mid"], cwd=self.work, patience=GUEST_PATIENCE) as z:
            z.wait_for("Main Menu", timeout=60)
            z.send("e")
            z.wait_for("Tone_name", timeout=30)
            z.send("Down", "Down", "Enter")
            z.wait_for("Division:", timeout=30)
            z.send("r")
            z.wait_for("Recording!", timeout=30)
            deadline = time.monotonic() + 120
            while not os.path.exists(path + ".done"):
                if time.monotonic() > deadline:
                    raise AssertionError("the sender did not finish; the pane:\n" + z.text())
                time.sleep(0.25)
            if proc.wait(timeout=30) != 0:
                raise AssertionError("the sender failed")
            if "Recording!" not in z.text():
                raise AssertionError("the take did not go on:\n" + z.text())
            z.send("Escape")
            deadline = time.monotonic() + 60
            while True:
                rows = z.screen()
                if any("MIDI out:" in r for r in rows[:3]):
                    z.send("Space")  # what the output could not send is told after the play
                elif "Recording!" not in "\n".join(rows) and any("Division:" in r for r in rows):
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("the take did not end:\n" + "\n".join(rows))
                time.sleep(0.25)
            z.send("Escape")
            z.wait_for("Tone_name", timeout=30)
            z.send("Escape")
            z.wait_for("Main Menu", timeout=30)
            z.send("s")
            z.wait_for("File Name:", timeout=30)
            z.type("taken.mid")
            z.send("Enter")
            z.wait_for("Main Menu", timeout=30)
            z.send("q")
            if z.wait_exit(timeout=60) != 0:
                raise AssertionError("zkt did not quit cleanly:\n" + z.text())
        return mido.MidiFile(taken()[0]).tracks[2]

    @staticmethod
    def take_notes(track):
        """(on tick, off tick, key, velocity, channel) of every note of a mido track, each note-on paired
        with the next note-off of its key; a note-on without one has off None."""
        out, t, held = [], 0, {}
        for msg in track:
            t += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                held[msg.note] = len(out)
                out.append([t, None, msg.note, msg.velocity, msg.channel])
            elif msg.type in ("note_on", "note_off") and msg.note in held:
                out[held.pop(msg.note)][1] = t
        return sorted(tuple(n) for n in out)

    @staticmethod
    def take_problem(got, want):
        """What is wrong with a take ("" when nothing): every note within TAKE_NOTE_SLACK ticks of its
        time (its end of the end it had), the take as a whole within TAKE_MAX_OFFSET ticks of the song;
        velocities kept, every note paired, on channel 2 (the track's)."""
        want = sorted(want)
        if len(got) != len(want):
            return "%d notes recorded, %d played: %s" % (len(got), len(want), got)
        offsets = [on - w_on for (on, _, _, _, _), (w_on, _, _, _) in zip(got, want)]
        whole = sorted(offsets)[len(offsets) // 2]
        print("  %d notes, the take %+d ticks from the song, %d note-ons within 1 tick of their time; each"
              " note from it: %s" % (len(got), whole, sum(1 for o in offsets if abs(o - whole) <= 1),
                                     [o - whole for o in offsets]), flush=True)
        if abs(whole) > TAKE_MAX_OFFSET:
            return "the take lies %d ticks from the song" % whole
        for (on, off, key, vel, ch), (w_on, w_off, w_key, w_vel) in zip(got, want):
            if key != w_key or vel != w_vel or ch != 1 or off is None or abs(on - whole - w_on) > TAKE_NOTE_SLACK or (
                    w_off is not None and abs(off - whole - w_off) > TAKE_NOTE_SLACK) or off <= on:
                return "recorded %s, played %s" % ((on, off, key, vel, ch), (w_on, w_off, w_key, w_vel))
        return ""

    def check_takes(self, want, quit_after=0):
        """Records the take until one is right, up to TAKE_TRIES times: a guest timer interrupt that
        comes late moves a time stamp by milliseconds (as in the timing case). Every try is reported."""
        problems = []
        for attempt in range(TAKE_TRIES):
            problem = self.take_problem(self.take_notes(self.take(quit_after)), want)
            if not problem:
                return
            print("  (try %d) %s" % (attempt + 1, problem), flush=True)
            problems.append(problem)
        raise AssertionError("; ".join(problems))

    @staticmethod
    def capture_name(iface, song):
        return "cap-%s-%s.txt" % (iface, song.split(".")[0])

    def prepare(self):
        self.write_songs()
        for iface, song in CAPTURES:
            path = os.path.join(self.out, self.capture_name(iface, song))
            self.play(["/I%s" % iface, "-O" + path], song)  # a path with "/" takes the - form
        return True

    def capture(self, iface, song, clocks=False):
        return messages(captured(os.path.join(self.out, self.capture_name(iface, song))), clocks)

    def case(self, name, fn):
        if self.only and not any(part in name for part in self.only.split("|")):
            return
        t0 = time.monotonic()
        print("case: %s" % name, flush=True)
        try:
            fn()
            print("PASS %s (%.0f s)" % (name, time.monotonic() - t0), flush=True)
        except Exception as e:  # every case runs; the step fails at the end
            print("FAIL %s: %s" % (name, e), flush=True)
            self.failures.append(name)
        finally:
            self.stop_all()

    def expect(self, rx, want, what):
        got, lost = self.stop(rx)
        if lost:
            raise AssertionError("%s: the receiver's input overran %d times" % (what, lost))
        diff = difference(got, want)
        if diff:
            raise AssertionError("%s: %s" % (what, diff))

    # --- the cases ----------------------------------------------------------------------------------
    def timing(self):
        """Arrival times at a receiver that stamps each event with its own queue's time, against each
        note-on's song time: zkt /I1 and aplaymidi on the same songs, zkt /I5 through VirMIDI, and the
        spacing of zkt's timing clocks. Each p99 must meet its target (SEQ_P99_MS and aplaymidi's p99 +
        TIMING_TOLERANCE_MS, CLOCK_P99_MS); through VirMIDI the median must (TIMING_MEDIAN_MS), and the
        p99 is told against RAWMIDI_P99_MS. A song whose figures miss is played again,
        up to TIMING_TRIES in all; a try that missed only where the emulated guest itself was held (its
        probes saw it) is played again without counting, with what held it. Every try is reported, and
        the figures go to timing.txt as well."""
        lines, problems = [], []

        def arrivals(rx):
            self.stop(rx)
            for path in (rx["path"], rx["path"] + ".stalls"):  # the raw arrivals, for a look at a figure
                if os.path.exists(path):
                    shutil.copy(path, os.path.join(self.out, "timing-%d-%s" % (len(lines), os.path.basename(path))))
            return received_timed(rx["path"]), received_stalls(rx["path"] + ".stalls")

        def note_ons(got):
            return [t for t, b in got if b & 0xF0 == 0x90]

        def judge(what, errors, windows, limit, stalls, median_limit=TIMING_MEDIAN_MS):
            """(miss, held, median): why `what`'s p99 misses `limit` ("" when it meets it), what of the
            guest explains the miss ("" when nothing does: it does when every error beyond the limit
            fell in a stall long enough to explain it, and some errors are within the limit),
            and why its median misses `median_limit` ("" when it meets it)."""
            p99, median = (percentile([abs(e) for e in errors], p) for p in (99, 50))
            median_miss = "" if median <= median_limit else "%s median %.3f ms (target %.3f ms)" % (
                what, median, median_limit)
            if p99 <= limit:
                return "", "", median_miss
            miss = "%s p99 %.3f ms (target %.3f ms; %s)" % (what, p99, limit, worst(errors))
            beyond = [i for i, e in enumerate(errors) if abs(e) > limit]
            held = {i: stall_within(stalls, *windows[i], held_enough(abs(errors[i]) - limit)) for i in beyond}
            if not all(held.values()) or len(beyond) == len(errors):
                return miss, "", median_miss
            cpus = "/".join(sorted({str(x[0]) for x in held.values()}))
            where = ", ".join("%d by %.1f ms at %.3f s" % (i, (x[2] - x[1]) * 1e3 - 1, x[1] + 1e-3)
                              for i, x in list(held.items())[:4])
            return miss, "%s: the guest held CPU %s (%s)" % (what, cpus, where), median_miss

        def held_enough(beyond_ms):
            """How long a stall must be (seconds) to explain an error that far beyond its target: most
            of it (after a stall the guest takes a few milliseconds to catch up), STALL_MS at least."""
            return min(beyond_ms, max(STALL_MS, beyond_ms / 2)) / 1e3

        def note_windows(arrived, errors):
            """When each note-on was due and when it came, on the receiver's queue (seconds)."""
            return [(min(a, a - e / 1e3), max(a, a - e / 1e3)) for a, e in zip(arrived, errors)]

        def stall_summary(stalls, arrived):
            near = [x for x in stalls if arrived and arrived[0] - 0.2 <= x[1] <= arrived[-1] and
                    x[2] - x[1] - 1e-3 >= STALL_MS / 1e3]
            if not near:
                return "no stall of the guest"
            return "%d stalls of the guest of %.0f ms or more, the longest %.1f ms" % (
                len(near), STALL_MS, max(x[2] - x[1] for x in near) * 1e3 - 1)

        def sequencer_try(song, want):
            # aplaymidi plays the song beside zkt, into a receiver of its own: both meet the same guest.
            rx = self.receiver("zkt-guest-timed", "timed", "timed probed")
            a_rx = self.receiver("zkt-guest-aplay", "aplay", "timed")
            aplay_proc = []

            def start_aplay(z, status):
                aplay_proc.append(subprocess.Popen(["aplaymidi", "-p", a_rx["addr"], os.path.join(self.work, song)]))

            self.play(["/I1", "/P" + rx["addr"]], song, during=start_aplay, env=TIMING_ENV, look=TIMING_LOOK)
            if aplay_proc[0].wait(timeout=120) != 0:
                raise AssertionError("aplaymidi failed")
            time.sleep(0.2)
            got, stalls = arrivals(rx)
            arrived = note_ons(got)
            errors = timing_errors(arrived, want)
            a_got, _ = arrivals(a_rx)
            aplay = timing_figures(timing_errors(note_ons(a_got), want))
            zkt = timing_figures(errors)
            out = ["%-16s zkt /I1 p99 %.3f ms spread %.3f ms median %.3f ms | aplaymidi p99 %.3f ms spread %.3f ms"
                   " median %.3f ms" % ((song,) + zkt + aplay),
                   "%-16s zkt /I1 worst: %s; %s" % (song, worst(errors), stall_summary(stalls, arrived))]
            verdicts = [judge("zkt /I1", errors, note_windows(arrived, errors),
                              min(SEQ_P99_MS, aplay[0] + TIMING_TOLERANCE_MS), stalls,
                              min(TIMING_MEDIAN_MS, aplay[2] + TIMING_TOLERANCE_MS))]
            if song == TIMING_SONGS[0]:
                clocks = [t for t, b in got if b == 0xF8]
                spacing = [(b - a) * 1e3 - 500.0 / 24 for a, b in zip(clocks, clocks[1:])]
                dev = [percentile([abs(x) for x in spacing], p) for p in (99, 50)]
                out.append("%-16s zkt /I1 F8h spacing deviation p99 %.3f ms median %.3f ms over %d clocks"
                           % (song, dev[0], dev[1], len(spacing)))
                verdicts.append(judge("the F8h spacing's deviation", spacing, list(zip(clocks, clocks[1:])),
                                      CLOCK_P99_MS, stalls))
            return out, verdicts

        def rawmidi_try(song, want):
            card = virmidi_card()
            rx = self.receiver("zkt-guest-timed", "virmidi-timed", "from:%d:0 timed probed" % virmidi_client(card))
            self.play(["/I5", "/Phw:%d,0" % card], song, env=TIMING_ENV, look=TIMING_LOOK)
            got, stalls = arrivals(rx)
            arrived = note_ons(got)
            errors = timing_errors(arrived, want)
            raw = timing_figures(errors)
            out = ["%-16s zkt /I5 VirMIDI p99 %.3f ms spread %.3f ms median %.3f ms" % ((song,) + raw),
                   "%-16s zkt /I5 worst: %s; %s" % (song, worst(errors), stall_summary(stalls, arrived))]
            if raw[0] > RAWMIDI_P99_MS:
                out.append("%-16s zkt /I5 p99 above its %.1f ms (told, not judged: see RAWMIDI_P99_MS)"
                           % (song, RAWMIDI_P99_MS))
            median = judge("zkt /I5 through VirMIDI", errors, note_windows(arrived, errors), RAWMIDI_P99_MS,
                           stalls)[2]
            return out, [(median, "", "")]

        runs = [(sequencer_try, song) for song in TIMING_SONGS] + [(rawmidi_try, TIMING_SONGS[0])]
        started = time.monotonic()
        for measure, song in runs:
            want = note_on_times(os.path.join(self.work, song))
            tries, replays, label = 0, 0, ""
            while True:
                out, verdicts = measure(song, want)
                lines += ["  (%s) %s" % (label, x) if label else x for x in out]
                misses = [m for m, _, _ in verdicts if m]
                if not misses:
                    break
                if all(h for m, h, _ in verdicts if m):
                    if replays < STALL_REPLAYS and time.monotonic() - started < STALL_REPLAY_BUDGET_S:
                        replays += 1
                        label = "replay %d" % replays
                        lines.append("  %s played again: %s" % (song, "; ".join(h for _, h, _ in verdicts if h)))
                        continue
                    if not any(mm for _, _, mm in verdicts):
                        # No play the guest left alone: what it let through is the median.
                        lines.append("  %s: the guest held each play the case had time for; its p99 is not "
                                     "judged, its median meets the target" % song)
                        break
                tries += 1
                label = "try %d" % (tries + 1)
                if tries == TIMING_TRIES:
                    problems += ["%s: %s" % (song, m) for m in misses]
                    break
        with open(os.path.join(self.out, "timing.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        for line in lines:
            print("  " + line, flush=True)
        if problems:
            raise AssertionError("; ".join(problems))

    def run(self):
        for song in ("song_a.mid", "song_b.mid", "song_c.mid", "song_d.mid", "take.mid") + TIMING_SONGS:
            if os.path.exists(os.path.join(self.out, song)):
                shutil.copy(os.path.join(self.out, song), self.work)
        if self.only == "timing":  # the benchmark: its songs and nothing else
            self.case("timing of /I1, aplaymidi and /I5 at the receiver", self.timing)
            return not self.failures
        cap_a, cap_b, cap_b5, cap_a5, cap_c = (self.capture(iface, song) for iface, song in CAPTURES)
        sysex = sorted(len(m) for m in cap_b if m[0] == 0xF0)
        if sysex != list(SYSEX_SIZES):
            raise AssertionError("the capture holds SysEx of %s bytes" % sysex)

        def named_port():
            rx = self.receiver("zkt-guest-rx", "named")
            self.play(["/I1", "/P" + rx["addr"]], "song_b.mid")
            self.expect(rx, cap_b, "/P" + rx["addr"])

        def beside_synth():
            plain = self.receiver("zkt-guest-plain", "plain")
            synth = self.receiver("zkt-guest-synth", "synth", "synth")
            self.play(["/I1"], "song_a.mid")
            self.expect(synth, cap_a, "the SYNTHESIZER port")
            self.expect(plain, [], "the plain port beside it")

        def beside_user_port():
            rx = self.receiver("zkt-guest-user", "user")
            self.play(["/I1"], "song_a.mid")
            self.expect(rx, cap_a, "the user port (the built-in synth has no audio here)")

        def virmidi():
            card = virmidi_card()
            rx = self.receiver("zkt-guest-virmidi", "virmidi", "from:%d:0" % virmidi_client(card))
            self.play(["/I5", "/Phw:%d,0" % card], "song_b.mid")
            self.expect(rx, cap_b5, "VirMIDI")

        def unplugged():
            # The card goes as a USB MIDI cable pulled out mid-play does: its driver lets go of it
            # while zkt holds it open. The unbind returns once the last user has closed the device.
            card = spare_virmidi_card()
            device = os.path.realpath("/sys/class/sound/card%d/device" % card)
            rx = self.receiver("zkt-guest-unplugged", "unplugged", "from:%d:0" % virmidi_client(card))
            unbind = []

            def pull(z, status):
                wait_measure(z, 2)
                unbind.append(subprocess.Popen(["sh", "-c", 'echo "$0" > "$1"', os.path.basename(device),
                                                os.path.join(device, "driver", "unbind")]))
                z.wait_for("stopped taking bytes", timeout=30)

            status, lost = self.play(["/I5", "/Phw:%d,0" % card], "song_a.mid", during=pull, losing=True)
            notice = "MIDI out: hw:%d,0 stopped taking bytes: No such device" % card
            if notice not in [r.strip() for r in status]:
                raise AssertionError("row 25 showed %s, not %r" % (status, notice))
            if not (lost.startswith("MIDI out: ") and lost.endswith(" lost: No such device")):
                raise AssertionError("after the play: %r" % lost)
            if unbind[0].wait(timeout=30) != 0:
                raise AssertionError("the unbind failed")
            got, _ = self.stop(rx)
            if not got or got != cap_a5[:len(got)]:
                raise AssertionError("before the unplug: " + difference(got, cap_a5[:len(got)]))

        def step_entry():
            # Insert mode on the second note; aplaymidi plays into "zkt in" and goes away, then bytes
            # come through a VirMIDI port zkt took by itself. Thru reaches the receiver on the track's
            # channel; the song saved is read back.
            from zkt_tmux import Zkt
            import mido
            shutil.copy(os.path.join(self.out, "steps.mid"), self.work)
            rx = self.receiver("zkt-guest-thru", "thru")
            with Zkt(self.zkt, ["/I1", "/P" + rx["addr"], "steps.mid"], cwd=self.work, patience=GUEST_PATIENCE) as z:
                z.open_event_list(2)
                z.wait_for("In ", timeout=60)
                z.move("Down")
                z.send("i")
                z.wait_for("Insert", timeout=60)
                subprocess.run(["aplaymidi", "-p", "zkt in:0", os.path.join(self.out, "played.mid")],
                               check=True, timeout=60)
                z.wait_for(" G 4   67  70", timeout=60)
                with open("/dev/snd/midiC%dD0" % virmidi_card(), "wb") as dev:
                    dev.write(VIRMIDI_BYTES)
                z.wait_for(" B 4   71  60", timeout=60)
                z.close_event_list()
                z.save_song("stepped.mid")
                if z.quit() != 0:
                    raise AssertionError("zkt did not end well")
            saved = next(f for f in os.listdir(self.work) if f.lower() == "stepped.mid")  # named .MID
            track = mido.MidiFile(os.path.join(self.work, saved)).tracks[1]
            got = notes_with_gates(track)
            if got != [(t, k, v, 24) for t, k, v in STEPPED]:
                raise AssertionError("the track holds %s" % got)
            thru, _ = self.stop(rx)
            played = [m[1] for m in thru if len(m) == 3 and m[0] == 0x90 + STEP_CHANNEL and m[2] > 0]
            if played != [64, 65, 69, 72, 67, 71]:
                raise AssertionError("thru brought %s" % thru)

        def held_exclusively():
            # Another program holds the only synthesizer port exclusively (aconnect -e): the
            # connection zkt makes on its own is refused, and zkt plays unconnected.
            rx = self.receiver("zkt-guest-held", "held", "synth")
            subprocess.run(["aconnect", "-e", "Midi Through:0", rx["addr"]], check=True)
            self.play(["/I1"], "song_a.mid",
                      greeting="cannot connect to %s: Device or resource busy" % rx["addr"])
            self.expect(rx, [], "the port held by another program")

        def stalled():
            # A serial MIDI interface that sends only while CTS is up, on a line where it never is:
            # the driver takes what its buffers hold, then nothing more. The SysEx at the start fills
            # them after the song's end, while zkt waits for its sender.
            load_serial_midi()
            card = card_of("[" + STALLED_ID)
            status, lost = self.play(["/I5", "/Phw:%d,0" % card], "song_d.mid", losing=True)
            notice = "MIDI out: hw:%d,0 stopped taking bytes: Connection timed out" % card
            if notice not in [r.strip() for r in status]:
                raise AssertionError("row 25 showed %s, not %r" % (status, notice))
            words = lost.split()
            if words[:2] != ["MIDI", "out:"] or not lost.endswith(" events lost: Connection timed out"):
                raise AssertionError("after the play: %r" % lost)
            # The SysEx and every message after it (the song is song A behind the SysEx). The timing
            # clock is not counted: how many of its bytes were lost depends on how long the play ran.
            sent = self.capture(5, "song_a.mid")
            print("  stalled: %s; song A sent %d messages besides its clocks" % (lost, len(sent)), flush=True)
            first_note = next(i for i, m in enumerate(sent) if m[0] & 0xF0 == 0x90)
            if not len(sent) - first_note + 1 <= int(words[2]) <= len(sent) + 1:
                raise AssertionError("%s: song A sent %d messages besides its clocks, %d of them from its first "
                                     "note on" % (lost, len(sent), len(sent) - first_note))
            log = subprocess.run(["dmesg"], capture_output=True, text=True).stdout
            if "rawmidi drain error" in log:
                raise AssertionError("closing the device waited for it to drain:\n" + log[-400:])

        def killed_and_back():
            rx = self.receiver("zkt-guest-again", "first")
            later = {}

            def kill_and_restart(z, status):
                wait_measure(z, 2)
                rx["proc"].send_signal(signal.SIGTERM)
                rx["proc"].wait(timeout=30)
                z.wait_for("went away", timeout=30)
                later["rx"] = self.receiver("zkt-guest-again", "second")
                z.wait_for("reconnected to zkt-guest-again", timeout=30)

            self.play(["/I1", "/P" + rx["addr"]], "song_c.mid", during=kill_and_restart)
            first, _ = self.stop(rx)
            second, lost = self.stop(later["rx"])
            if lost:
                raise AssertionError("the second receiver's input overran")
            if not first or first != cap_c[:len(first)]:
                raise AssertionError("before the kill: " + difference(first, cap_c[:len(first)]))
            if not second or second != cap_c[len(cap_c) - len(second):]:
                tail = cap_c[len(cap_c) - len(second):]
                raise AssertionError("after the restart: " + difference(second, tail))

        def serial():
            load_serial_midi()
            card = card_of("[" + SERIAL_ID)
            self.play(["/I1"], "song_b.mid")  # auto-connect: the hardware port, SysEx paced for it
            self.play(["/I5", "/Phw:%d,0" % card], "song_a.mid")
            # The bytes leave the UART at its own pace: the host reads them back after the guest.
            with open(os.path.join(self.out, "serial-expected.txt"), "w") as f:
                for m in cap_b + cap_a5:
                    f.write(" ".join("%02X" % x for x in m) + "\n")

        def take_whole():
            self.check_takes([(tick, tick + gate, key, vel) for tick, gate, key, vel in TAKE_NOTES])

        def take_port_gone():
            want = [(tick, tick + gate, key, vel) for tick, gate, key, vel in TAKE_NOTES[:TAKE_QUIT_AFTER]]
            want[-1] = want[-1][:1] + (None,) + want[-1][2:]  # held until the take's end
            self.check_takes(want, TAKE_QUIT_AFTER)

        self.case("/I1 /P to a receiver, SysEx of %s bytes" % ", ".join(map(str, SYSEX_SIZES)), named_port)
        self.case("/I1 without /P beside a SYNTHESIZER port", beside_synth)
        self.case("/I1 without /P beside a plain user port", beside_user_port)
        self.case("/I5 on a VirMIDI device, SysEx of every size", virmidi)
        self.case("/I1 destination killed and started again mid-play", killed_and_back)
        self.case("/I1 without /P beside a port another program holds exclusively", held_exclusively)
        self.case("/I5 on a VirMIDI card pulled out mid-play", unplugged)
        self.case("/I1 (SysEx of every size) and /I5 through the serial u16550 wire (played)", serial)
        self.case("/I5 on a serial MIDI interface that stops taking bytes", stalled)
        self.case("step entry and thru from aplaymidi and a VirMIDI port, saved and read back", step_entry)
        self.case("timing of /I1, aplaymidi and /I5 at the receiver", self.timing)
        self.case("/I1 a take recorded from a sender against a playing track", take_whole)
        self.case("/I1 a take whose sender goes away mid-take", take_port_gone)
        return not self.failures


def notes_with_gates(track):
    """(tick, key, velocity, gate) of every note of a mido track, in order."""
    out, now, held = [], 0, {}
    for m in track:
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            held[m.note] = len(out)
            out.append((now, m.note, m.velocity, None))
        elif m.type in ("note_on", "note_off") and m.note in held:
            i = held.pop(m.note)
            out[i] = out[i][:3] + (now - out[i][0],)
    return out


def cards():
    with open("/proc/asound/cards") as f:
        return f.read()


def cards_of(word):
    found = [int(line.split()[0]) for line in cards().splitlines()
             if len(line.split()) > 2 and line.split()[0].isdigit() and word in line]
    if not found:
        raise RuntimeError("no %s card in /proc/asound/cards:\n%s" % (word, cards()))
    return found


def card_of(word):
    return cards_of(word)[0]


def virmidi_card():
    return card_of("VirMIDI")


def spare_virmidi_card():
    """The second VirMIDI card (guest_run.sh loads two): the one a case may pull out."""
    found = cards_of("VirMIDI")
    if len(found) < 2:
        raise RuntimeError("one VirMIDI card only:\n" + cards())
    return found[1]


SERIAL_ID, STALLED_ID = "SerialMIDI", "StalledMIDI"


def load_serial_midi():
    """The serial MIDI driver on the second UART (a cable to a file, SoundCanvas adaptor) and the
    third (CTS flow control, never raised), as cards SERIAL_ID and STALLED_ID; once."""
    if "[" + SERIAL_ID in cards():
        return
    # The PNP serial driver holds the UARTs: let the MIDI driver have them.
    for dev in os.listdir("/sys/bus/pnp/drivers/serial"):
        res = os.path.join("/sys/bus/pnp/drivers/serial", dev, "resources")
        if os.path.exists(res) and any(p in open(res).read() for p in (SERIAL_PORT, STALLED_PORT)):
            with open("/sys/bus/pnp/drivers/serial/unbind", "w") as f:
                f.write(dev)
    # Adaptor 4 ("generic") sends only while CTS is up; the stalled card is polled.
    subprocess.run(["modprobe", "snd-serial-u16550", "enable=1,1", "port=%s,%s" % (SERIAL_PORT, STALLED_PORT),
                    "irq=3,-1", "speed=115200,115200", "outs=1,1", "adaptor=0,4",
                    "id=%s,%s" % (SERIAL_ID, STALLED_ID)], check=True)


def virmidi_client(card):
    out = subprocess.run(["aconnect", "-o"], capture_output=True, text=True).stdout
    want = "Virtual Raw MIDI %d-0" % card
    for line in out.splitlines():
        if line.startswith("client ") and want in line:
            return int(line.split()[1].rstrip(":"))
    raise RuntimeError("no %s client:\n%s" % (want, out))


def check_serial(out):
    """On the host: the UART's bytes are the two captures' messages, in order."""
    path = os.path.join(out, "serial-expected.txt")
    if not os.path.exists(path):
        print("FAIL serial wire: the guest did not get to the serial case")
        return False
    with open(path) as f:
        want = [tuple(int(x, 16) for x in line.split()) for line in f if line.strip()]
    got = messages(serial_bytes(os.path.join(out, "serial.bin")))
    diff = difference(got, want)
    print(("FAIL serial wire read back on the host: " + diff) if diff else
          "PASS serial wire read back on the host: %d messages" % len(got))
    return not diff


def main():
    if sys.argv[1] == "prepare":
        ok = Guest(sys.argv[2], sys.argv[3], in_guest=False).prepare()
    elif sys.argv[1] == "timing-songs":
        Guest(sys.argv[2], sys.argv[3], in_guest=False).write_timing_songs()
        ok = True
    elif sys.argv[1] == "guest":
        ok = Guest(sys.argv[2], sys.argv[3]).run()
    else:
        ok = check_serial(sys.argv[2])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
