#!/usr/bin/python3
"""Checks zkt's loader and saver against an independent decoder (mido).

  crosscheck.py make0 OUT      writes a format-0 song with mido (many channels, SysEx, meta events)
  crosscheck.py make1 OUT [DIVISION]
                               writes a format-1 song with mido (division 480 unless given)
  crosscheck.py make0long OUT  writes a format-0 song with set-up blocks of 600 to 100,000 bytes and a
                               2,000-byte text
  crosscheck.py makepattern OUT DIVISION
                               writes a one-track format-0 pattern (notes, a tempo, a SysEx) at DIVISION
  crosscheck.py makemany OUT N [EXPECTED]
                               writes a format-1 song of N tracks with mido: a tempo track, then tracks
                               of names, program changes and notes on every channel, many of them at
                               the same ticks; with EXPECTED, also the song's channel messages in the
                               order a player sends them (mido's merge: by time, ties in track order),
                               one a line: tick, status, data bytes
  crosscheck.py scaled ORIG SAVED FACTOR
      SAVED is ORIG at FACTOR times its division: the same tracks and messages, every delta time
      FACTOR times as long.
  crosscheck.py split ORIG SAVED
      ORIG is format 0, SAVED what zkt saved after loading it: every channel event of ORIG is in SAVED
      at the same absolute tick and channel, in the same order per channel; SysEx and meta events are
      kept; every track of SAVED ends at the time of ORIG's end of track.
  crosscheck.py same ORIG SAVED
      ORIG is format 1 or 2: SAVED decodes to the same tracks and events.
  crosscheck.py rescaled SONG PATTERN SAVED N
      SAVED is SONG with PATTERN loaded as its track N: the other tracks are SONG's, the division is
      SONG's, and every event of PATTERN is in track N in the same order, at its time rescaled from
      PATTERN's division and rounded to the nearest tick.
Exit status 0 when the check holds; the first difference is printed otherwise.
"""
import random
import sys

import mido


def absolute(track):
    t = 0
    for msg in track:
        t += msg.time
        yield t, msg


def make0(path):
    rnd = random.Random(1)
    mid = mido.MidiFile(type=0, ticks_per_beat=96)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tr.append(mido.MetaMessage("track_name", name="cross check", time=0))
    tr.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    tr.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0))
    tr.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    for i in range(600):
        ch = rnd.choice([0, 1, 2, 9, 15])
        kind = rnd.random()
        dt = rnd.choice([0, 0, 1, 12, 48, 200, 5000])
        if kind < 0.6:
            tr.append(mido.Message("note_on", channel=ch, note=rnd.randrange(128), velocity=rnd.randrange(128),
                                   time=dt))
        elif kind < 0.7:
            tr.append(mido.Message("control_change", channel=ch, control=rnd.randrange(120),
                                   value=rnd.randrange(128), time=dt))
        elif kind < 0.75:
            tr.append(mido.Message("program_change", channel=ch, program=rnd.randrange(128), time=dt))
        elif kind < 0.8:
            tr.append(mido.Message("pitchwheel", channel=ch, pitch=rnd.randrange(-8192, 8192), time=dt))
        elif kind < 0.85:
            tr.append(mido.Message("aftertouch", channel=ch, value=rnd.randrange(128), time=dt))
        elif kind < 0.9:
            tr.append(mido.Message("polytouch", channel=ch, note=rnd.randrange(128), value=rnd.randrange(128),
                                   time=dt))
        elif kind < 0.95:
            tr.append(mido.Message("sysex", data=[rnd.randrange(128) for _ in range(rnd.randrange(1, 40))],
                                   time=dt))
        else:
            tr.append(mido.MetaMessage("marker", text="m%d" % i, time=dt))
    tr.append(mido.MetaMessage("end_of_track", time=77))
    mid.save(path)


def make1(path, division=480):
    rnd = random.Random(2)
    mid = mido.MidiFile(type=1, ticks_per_beat=division)
    for n in range(4):
        tr = mido.MidiTrack()
        mid.tracks.append(tr)
        tr.append(mido.MetaMessage("track_name", name="track %d" % n, time=0))
        for _ in range(300):
            tr.append(mido.Message("note_on", channel=n, note=rnd.randrange(128), velocity=rnd.randrange(1, 128),
                                   time=rnd.choice([0, 10, 240])))
        tr.append(mido.MetaMessage("end_of_track", time=0))
    mid.save(path)


def make0long(path):
    mid = mido.MidiFile(type=0, ticks_per_beat=480)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tr.append(mido.MetaMessage("text", text="setup " * 333 + "ok", time=0))
    tr.append(mido.Message("sysex", data=[0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41], time=0))
    for n, size in enumerate([600, 10000, 100000]):
        tr.append(mido.Message("sysex", data=[(i * 7 + n) % 128 for i in range(size)], time=n * 10))
        tr.append(mido.Message("note_on", channel=n, note=60 + n, velocity=100, time=5))
        tr.append(mido.Message("note_off", channel=n, note=60 + n, velocity=0, time=120))
    tr.append(mido.MetaMessage("end_of_track", time=480))
    mid.save(path)


def makepattern(path, division):
    rnd = random.Random(3)
    mid = mido.MidiFile(type=0, ticks_per_beat=division)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tr.append(mido.MetaMessage("track_name", name="pattern", time=0))
    for i in range(200):
        dt = rnd.choice([0, 1, 2, 3, 7, division // 4, division - 1, division + 1])
        if i == 50:
            tr.append(mido.MetaMessage("set_tempo", tempo=400000, time=dt))
        elif i == 100:
            tr.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=dt))
        else:
            tr.append(mido.Message("note_on", channel=2, note=rnd.randrange(128), velocity=rnd.choice([0, 100]),
                                   time=dt))
    tr.append(mido.MetaMessage("end_of_track", time=division))
    mid.save(path)


def rescaled(song_path, pattern_path, saved_path, n):
    song = mido.MidiFile(song_path)
    pattern = mido.MidiFile(pattern_path)
    saved = mido.MidiFile(saved_path)
    to, frm = song.ticks_per_beat, pattern.ticks_per_beat
    if saved.ticks_per_beat != to:
        fail("division %d, wanted %d" % (saved.ticks_per_beat, to))
    others = saved.tracks[:n - 1] + saved.tracks[n:]
    if [list(t) for t in others] != [list(t) for t in song.tracks]:
        fail("the other tracks changed")
    want = [((t * to + frm // 2) // frm, msg.copy(time=0)) for t, msg in absolute(pattern.tracks[0])]
    got = [(t, msg.copy(time=0)) for t, msg in absolute(saved.tracks[n - 1])]
    if got != want:
        diff = next(i for i, (a, b) in enumerate(zip(got + [None] * len(want), want)) if a != b)
        fail("event %d: %s, wanted %s" % (diff, got[diff:diff + 1], want[diff]))
    worst = max(abs(t - u * to / frm) for (t, _), (u, _) in zip(got, absolute(pattern.tracks[0])))
    print("crosscheck: %d events rescaled from %d to %d, at most %.2f ticks off" % (len(got), frm, to, worst))


def makemany(path, n, expected=None):
    rnd = random.Random(n)
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    mid.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Many", time=0),
                                      mido.MetaMessage("set_tempo", tempo=500000, time=0)]))
    for t in range(1, n):
        ch = t % 16
        tr = mido.MidiTrack([mido.MetaMessage("track_name", name="Part %d" % t, time=0),
                             mido.Message("program_change", channel=ch, program=t % 128, time=0)])
        for k in range(4):
            note = 36 + (t * 7 + k) % 60
            # most notes on a grid of eighths, where tracks meet; some off it
            tr.append(mido.Message("note_on", channel=ch, note=note, velocity=1 + rnd.randrange(127),
                                   time=rnd.choice((0, 48, 48, 96, 5))))
            tr.append(mido.Message("note_off", channel=ch, note=note, velocity=64, time=rnd.choice((24, 48))))
        mid.tracks.append(tr)
    mid.save(path)
    if expected:
        with open(expected, "w") as f:
            now = 0
            for msg in mido.merge_tracks(mid.tracks):
                now += msg.time
                if not msg.is_meta:
                    f.write("%d %s\n" % (now, " ".join("%02X" % b for b in msg.bytes())))


def scaled(orig_path, saved_path, factor):
    orig, saved = mido.MidiFile(orig_path), mido.MidiFile(saved_path)
    if saved.ticks_per_beat != orig.ticks_per_beat * factor:
        fail("division %d, wanted %d" % (saved.ticks_per_beat, orig.ticks_per_beat * factor))
    want = [[m.copy(time=m.time * factor) for m in t] for t in orig.tracks]
    if [list(t) for t in saved.tracks] != want:
        fail("the tracks differ from ORIG's at %d times the division" % factor)
    print("crosscheck: %d tracks at %d times the division" % (len(saved.tracks), factor))


def fail(text):
    print("crosscheck:", text)
    sys.exit(1)


def split(orig_path, saved_path):
    orig = mido.MidiFile(orig_path)
    saved = mido.MidiFile(saved_path)
    if orig.type != 0 or saved.type != 1:
        fail("formats %d and %d, wanted 0 and 1" % (orig.type, saved.type))
    if saved.ticks_per_beat != orig.ticks_per_beat:
        fail("division %d, wanted %d" % (saved.ticks_per_beat, orig.ticks_per_beat))

    def channel_events(tracks):
        per = {}
        for tr in tracks:
            for t, msg in absolute(tr):
                if not msg.is_meta and msg.type != "sysex":
                    per.setdefault(msg.channel, []).append((t, msg.bytes()))
        return per

    def others(tracks, pick):
        found = []
        for tr in tracks:
            for t, msg in absolute(tr):
                if pick(msg):
                    found.append((t, msg.bytes() if not msg.is_meta else repr(msg.copy(time=0))))
        return sorted(found)

    want, got = channel_events(orig.tracks), channel_events(saved.tracks)
    # A saved channel track holds one channel only, in file order: compare per channel.
    if sorted(want) != sorted(got):
        fail("channels %s, wanted %s" % (sorted(got), sorted(want)))
    for ch in want:
        if want[ch] != got[ch]:
            diff = next(i for i, (a, b) in enumerate(zip(want[ch], got[ch] + [None] * len(want[ch]))) if a != b)
            fail("channel %d event %d: %s, wanted %s" % (ch + 1, diff, got[ch][diff:diff + 1], want[ch][diff]))
    for tr in saved.tracks:
        chans = {m.channel for m in tr if not m.is_meta and m.type != "sysex"}
        if len(chans) > 1:
            fail("a saved track holds channels %s" % sorted(chans))
    is_sysex = lambda m: m.type == "sysex"
    is_meta = lambda m: m.is_meta and m.type != "end_of_track"
    if others(orig.tracks, is_sysex) != others(saved.tracks, is_sysex):
        fail("SysEx events differ")
    if others(orig.tracks, is_meta) != others(saved.tracks, is_meta):
        fail("meta events differ")
    end = sum(m.time for m in orig.tracks[0])
    for n, tr in enumerate(saved.tracks):
        if tr[-1].type != "end_of_track" or sum(m.time for m in tr) != end:
            fail("track %d ends at %d, wanted %d" % (n + 1, sum(m.time for m in tr), end))
    print("crosscheck: %d channels, %d events agree" % (len(want), sum(len(v) for v in want.values())))


def same(orig_path, saved_path):
    orig = mido.MidiFile(orig_path)
    saved = mido.MidiFile(saved_path)
    if (orig.type, orig.ticks_per_beat, len(orig.tracks)) != (saved.type, saved.ticks_per_beat, len(saved.tracks)):
        fail("header %s, wanted %s" % ((saved.type, saved.ticks_per_beat, len(saved.tracks)),
                                       (orig.type, orig.ticks_per_beat, len(orig.tracks))))
    for n, (a, b) in enumerate(zip(orig.tracks, saved.tracks)):
        if list(a) != list(b):
            fail("track %d differs" % (n + 1))
    print("crosscheck: %d tracks agree" % len(orig.tracks))


def main(argv):
    if len(argv) == 3 and argv[1] == "make0":
        make0(argv[2])
    elif len(argv) in (3, 4) and argv[1] == "make1":
        make1(argv[2], *map(int, argv[3:]))
    elif len(argv) == 3 and argv[1] == "make0long":
        make0long(argv[2])
    elif len(argv) == 4 and argv[1] == "makepattern":
        makepattern(argv[2], int(argv[3]))
    elif len(argv) == 6 and argv[1] == "rescaled":
        rescaled(argv[2], argv[3], argv[4], int(argv[5]))
    elif len(argv) in (4, 5) and argv[1] == "makemany":
        makemany(argv[2], int(argv[3]), *argv[4:])
    elif len(argv) == 5 and argv[1] == "scaled":
        scaled(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 4 and argv[1] == "split":
        split(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "same":
        same(argv[2], argv[3])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
