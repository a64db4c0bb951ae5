"""Songs written with mido for the shell command tests: formats 0, 1 and 2, Shift-JIS names, tempo maps
and time signatures, long SysEx; and files the loader refuses."""

import mido


def sjis(text):
    """A name as mido writes it byte for byte: the Shift-JIS bytes of text."""
    return text.encode("cp932").decode("latin1")


def gm_on():
    return mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0)


def long_sysex(n):
    return mido.Message("sysex", data=[0x41, 0x10] + [i % 0x80 for i in range(n - 2)], time=0)


def notes(track, channel, first, count, step, time=0):
    for i in range(count):
        track.append(mido.Message("note_on", channel=channel, note=first + i % 12, velocity=90,
                                  time=time if i == 0 else step // 2))
        track.append(mido.Message("note_off", channel=channel, note=first + i % 12, velocity=0, time=step // 2))


def format1(path):
    mid = mido.MidiFile(type=1, ticks_per_beat=480)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage("track_name", name=sjis("テスト曲 Song"), time=0))
    meta.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    meta.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    meta.append(mido.MetaMessage("set_tempo", tempo=400000, time=960))
    meta.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=960))
    meta.append(mido.MetaMessage("set_tempo", tempo=600000, time=700))
    mid.tracks.append(meta)
    piano = mido.MidiTrack()
    piano.append(mido.MetaMessage("track_name", name=sjis("ピアノ"), time=0))
    piano.append(mido.Message("program_change", channel=0, program=4, time=0))
    piano.append(mido.Message("control_change", channel=0, control=7, value=100, time=0))
    notes(piano, 0, 60, 12, 240)
    mid.tracks.append(piano)
    drums = mido.MidiTrack()
    drums.append(mido.MetaMessage("track_name", name="Drums", time=0))
    notes(drums, 9, 36, 20, 120, time=120)
    drums.append(mido.Message("pitchwheel", channel=9, pitch=100, time=0))
    mid.tracks.append(drums)
    setup = mido.MidiTrack()
    setup.append(gm_on())
    setup.append(long_sysex(3000))
    setup.append(mido.Message("program_change", channel=3, program=48, time=10))
    setup.append(mido.Message("program_change", channel=4, program=40, time=0))
    notes(setup, 3, 48, 4, 480)
    mid.tracks.append(setup)
    mid.save(path)
    return mid


def format0(path):
    mid = mido.MidiFile(type=0, ticks_per_beat=96)
    tr = mido.MidiTrack()
    tr.append(mido.MetaMessage("track_name", name=sjis("フォーマット０"), time=0))
    tr.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    tr.append(gm_on())
    tr.append(long_sysex(1000))
    tr.append(mido.Message("program_change", channel=1, program=24, time=0))
    for i in range(24):
        ch = (0, 1, 9)[i % 3]
        tr.append(mido.Message("note_on", channel=ch, note=50 + i, velocity=80, time=0 if i % 3 else 24))
        tr.append(mido.Message("note_off", channel=ch, note=50 + i, velocity=0, time=12))
        if i == 12:
            tr.append(mido.MetaMessage("set_tempo", tempo=300000, time=0))
    tr.append(mido.MetaMessage("end_of_track", time=48))
    mid.tracks.append(tr)
    mid.save(path)
    return mid


def format2(path):
    mid = mido.MidiFile(type=2, ticks_per_beat=120)
    for n in range(2):
        tr = mido.MidiTrack()
        tr.append(mido.MetaMessage("track_name", name="Pattern %d" % (n + 1), time=0))
        notes(tr, n, 60 + n, 6, 60)
        mid.tracks.append(tr)
    mid.save(path)
    return mid


MAKERS = {"f0.mid": format0, "f1.mid": format1, "f2.mid": format2}

TINY_TRACK = b"MTrk\0\0\0\4\0\xff\x2f\0"

# Files the loader refuses, with the reason it gives.
BROKEN = {
    "empty.mid": (b"", "irregular format"),
    "text.mid": (b"this is not a song\n" * 10, "irregular format"),
    "short_header.mid": (b"MThd\0\0\0\6\0\1", "irregular format"),
    "missing_track.mid": (b"MThd\0\0\0\6\0\1\0\3\0\x60" + TINY_TRACK * 2, "irregular format"),
    "cut_track.mid": (b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\x40\0\x90\x3c", "irregular format"),
    "f0_no_track.mid": (b"MThd\0\0\0\6\0\0\0\1\0\x60", "irregular format"),
    "zero_length_track.mid": (b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\0", "irregular format"),
}
