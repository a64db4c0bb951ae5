"""Editing in a real terminal as a musician types: numbers as typed, keys typed right behind a cursor move,
a SysEx message made longer, a lyric that fills its field with Japanese, a note deleted in time with the
other tracks, the drum names of channel 10, and a play from the editor that the cursor follows. The saved
songs are read back with mido."""

import mido

import zkt_tmux

GS_RESET = [0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41]


def write_song(path, bars=2, drums=False):
    """Division 96: track 2 (and track 3) a note every beat for bars 4/4 measures; track 2 starts with a
    GS reset."""
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                mido.MetaMessage("end_of_track", time=0)])
    mid.tracks.append(conductor)
    for track, channel in ((2, 0), (3, 9 if drums else 1)):
        t = mido.MidiTrack()
        if track == 2:
            t.append(mido.Message("sysex", data=GS_RESET, time=0))
        for i in range(4 * bars):
            t.append(mido.Message("note_on", channel=channel, note=42 if drums else 60 + i % 12, velocity=100,
                                  time=0 if i == 0 else 48))
            t.append(mido.Message("note_off", channel=channel, note=42 if drums else 60 + i % 12, velocity=0,
                                  time=48))
        t.append(mido.MetaMessage("end_of_track", time=0))
        mid.tracks.append(t)
    mid.save(path)


def note_times(track):
    return [t for t, _, _ in zkt_tmux.notes(track)]


class Editing(zkt_tmux.InFolder):
    def test_numbers_sysex_lyric_delete_and_typed_ahead_keys(self):
        write_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.open_event_list(2)
            rows = z.wait_for("@TRACKEND")
            self.assertIn("@F0    [    10]   ; Roland(GS)", rows[3])

            # The GS reset made 12 bytes long: F7h stays last, the bytes added before it are 00h.
            z.send("\\")
            z.wait_for("SYSTEM-EXCLUSIVE [F0]")
            z.send("Up")
            z.type("12")
            z.send("Enter")
            rows = z.wait_for("41 10 42 12 40 00 7F 00-41 00 00 F7")
            z.send("Enter")
            rows = z.wait_for("@F0    [    12]")

            # A channel typed over the 1 shown is what was typed; 17 is out of range and says so, and
            # the field stays open on it: BS leaves 1, and RETURN takes it and moves down.
            z.send("Down", "Left", "Left", "Left", "Left")  # from the VEL column, where modify left it
            z.wait_value(lambda: z.cursor()[0], 2)
            z.type("17")
            z.send("Enter")
            z.wait_for("MIDI channel 1-16")
            z.send("BSpace", "Enter")
            z.wait_gone("MIDI channel 1-16")
            z.wait_value(lambda: tuple(z.cursor()[:2]), (2, 6))

            # Down and velocities typed in one go, as a script or a paste sends them: no key is lost.
            z.send("Right", "Right", "Right")
            z.wait_value(lambda: z.cursor()[0], 35)
            z.tmux("send-keys", "-t", "zkt", "Down", "6", "4", "Down", "3", "3", "Enter")
            rows = z.wait_for(" 63  33   48")
            self.assertIn(" 62  64   48", rows[6])

            # DEL on the note of key 63: the note after it takes its step and keeps its time.
            z.send("Up")
            z.wait_value(lambda: z.cursor()[1], 8)
            z.send("DC")
            rows = z.wait_for("    192 E 4")

            # A lyric of 64 letters and a Japanese character past the field's 65 cells: the field
            # scrolls by the whole character, never showing half of it.
            z.send("@")
            z.wait_for("Meta Event")
            z.send("l")
            z.wait_for("@LYRIC")
            z.type("a" * 64 + "む")
            rows = z.wait_for("aむ")
            self.assertNotIn("a" * 64, rows[10])
            z.send("Enter")
            z.wait_gone("aむ")
            z.wait_for("@LYRIC")
            z.close_event_list()
            z.save_song("out.mid")
            self.assertEqual(z.quit(), 0)

        mid = mido.MidiFile(self.saved("out.mid"))  # the whole file reads: no data byte above 7Fh
        piano, other = mid.tracks[1], mid.tracks[2]
        sysex = [m for m in piano if m.type == "sysex"]
        self.assertEqual(list(sysex[0].data), GS_RESET + [0x00, 0x00])
        notes = zkt_tmux.notes(piano)
        self.assertEqual([(k, v) for _, k, v in notes[:4]], [(60, 100), (61, 100), (62, 64), (64, 100)])
        # without the deleted note every note still stands with track 3's
        self.assertEqual(note_times(piano), [t for t in note_times(other) if t != 288])
        t, lyrics = 0, []
        for m in piano:
            t += m.time
            if m.type == "lyrics":
                lyrics.append((t, m.text))
        lyric = ("a" * 64 + "む").encode("cp932").decode("latin1")
        self.assertEqual(lyrics, [(384, lyric)])  # at the time of the note it went in before

    def test_play_from_the_editor_is_followed_and_drums_have_names(self):
        write_song(self.path("song.mid"), bars=8, drums=True)
        with self.zkt("/I0", "song.mid") as z:
            rows = z.open_event_list(3)
            self.assertIn("CHH   42 100   48 ;Closed Hi-Hat", rows[3])
            z.send("p")
            rows = z.wait_for("Now playing this track!   Meas:   3", timeout=10)
            self.assertNotIn("Message", "".join(rows))
            z.send("x")  # any key stops
            rows = z.wait_for("Track No:")
            x, y, _ = z.cursor()
            self.assertGreaterEqual(y, 12)  # the cursor stayed where the play got to: measure 3 or later
            self.assertGreaterEqual(int(rows[y - 1][4:7]), 3)
            z.send("Escape")  # back where the play began
            z.wait_value(lambda: z.cursor()[1], 4)
            z.close_event_list()
            self.assertEqual(z.quit(), 0)


if __name__ == "__main__":
    zkt_tmux.main()
