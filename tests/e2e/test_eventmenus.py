"""The event editor's entry menus and SysEx editor in a real terminal: a GS reset typed into the hex editor
with its checksum from M, a lyric and a key signature, saved; the file holds exactly those bytes."""

import unicodedata

import mido

import zkt_tmux

MIDI_ITEMS = ["N NOTE ON", "O POLY", "C CONT", "P PROG", "M MONO", "T PITCH", "S SYS-EX[F0]", "E SYS-EX[F7]"]
META_ITEMS = ["E @SEQ_NO", "X @TXT", "R @COPYRIGHT", "N @SEQ_NAME", "I @INSTRUMENT", "L @LYRIC", "M @MARKER",
              "C @CUE", "P @CH_PREFIX", "O @MIDI_PORT", "T @TEMPO", "S @SMPTE", "B @BEAT", "K @KEY"]
MINOR_ITEMS = ["1 A", "2 E", "3 B", "4 F#", "5 C#", "6 G#", "7 D#", "8 A#", "9 D", "A G", "B C", "C F",
               "D Bb", "E Eb", "F Ab"]
GS_RESET = bytes([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7])


def write_song(path):
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor = mido.MidiTrack([mido.MetaMessage("end_of_track", time=0)])
    piano = mido.MidiTrack([
        mido.MetaMessage("track_name", name="Piano", time=0),
        mido.Message("note_on", note=60, velocity=90, time=0),
        mido.Message("note_off", note=60, velocity=0, time=96),
        mido.MetaMessage("end_of_track", time=0),
    ])
    mid.tracks += [conductor, piano]
    mid.save(path)


def cells(row, x, n):
    """The text in screen columns x .. x + n - 1 (1-based) of a pane row; wide characters take two."""
    out, col = "", 1
    for ch in row:
        w = 2 if unicodedata.east_asian_width(ch) in "WF" else 1
        if x <= col < x + n:
            out += ch
        col += w
    return out


def track_chunks(data):
    """The data of each MTrk chunk of an SMF image."""
    out, i = [], 14
    while i + 8 <= len(data):
        size = int.from_bytes(data[i + 4:i + 8], "big")
        if data[i:i + 4] == b"MTrk":
            out.append(data[i + 8:i + 8 + size])
        i += 8 + size
    return out


class EventMenus(zkt_tmux.InFolder):
    def assert_menu(self, rows, title, items):
        """A menu box at column 50, row 4: the title on its top edge, one item a row inside."""
        self.assertEqual(cells(rows[3], 51, len(title)), title, "\n".join(rows))
        for k, item in enumerate(items):
            self.assertEqual(cells(rows[4 + k], 51, len(item)), item, "item %d" % k)

    def test_sysex_lyric_and_key_signature(self):
        write_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.open_event_list(2)
            z.wait_for("@TRACKEND")

            # A new F0h event: ten bytes, the last F7h.
            z.send("F7")
            rows = z.wait_for("Midi Event")
            self.assert_menu(rows, "Midi Event", MIDI_ITEMS)
            z.send("s")
            rows = z.wait_for("SYSTEM-EXCLUSIVE [F0]")
            self.assertIn("SYSTEM-EXCLUSIVE [F0]   10 Byte   Check-sum Start Address: 004", rows[3])
            self.assertIn("00 00 00 00 00 00 00 00-00 F7", rows[5])
            z.type("4110421240007F00")  # two digits a byte; the cursor moves on by itself
            z.send("m")
            rows = z.wait_for("41 10 42 12 40 00 7F 00-41 F7")
            self.assertIn("A\uff65B\uff65@\uff65\uff65\uff65A\uff65", rows[5])  # others as a middle dot
            z.send("Enter")
            rows = z.wait_gone("SYSTEM-EXCLUSIVE")
            self.assertIn("@F0    [    10]   ; Roland(GS)", rows[3])

            # A lyric before it, then a key signature before the lyric.
            z.send("@")
            self.assert_menu(z.wait_for("Meta Event"), "Meta Event", META_ITEMS)
            z.send("l")
            z.wait_for("@LYRIC")
            z.type("はな")
            z.send("Enter")
            rows = z.wait_for("@LYRIC       はな")
            z.send("@")
            z.wait_for("Meta Event")
            z.send("k")
            self.assert_menu(z.wait_for("Key Menu"), "Key Menu", ["1 Major", "2 Minor"])
            z.send("2")
            self.assert_menu(z.wait_for("Minor Key"), "Minor Key", MINOR_ITEMS)
            z.send("c")
            rows = z.wait_for("F Minor")
            self.assertIn("@KEY", rows[3])
            self.assertIn("@LYRIC", rows[4])
            self.assertIn("@F0", rows[5])

            z.close_event_list()
            z.save_song("out.mid")
            self.assertEqual(z.quit(), 0)

        saved = self.saved("out.mid")
        with open(saved, "rb") as f:
            data = f.read()
        track = track_chunks(data)[1]
        lyric = "はな".encode("cp932")
        head = (b"\x00\xff\x59\x02\xfc\x01"
                + b"\x00\xff\x05" + bytes([len(lyric)]) + lyric
                + b"\x00\xf0\x0a" + GS_RESET
                + b"\x00\xff\x03\x05Piano")
        self.assertEqual(track[:len(head)], head)
        mid = mido.MidiFile(saved)
        self.assertEqual(mid.tracks[1][0].key, "Fm")


if __name__ == "__main__":
    zkt_tmux.main()
