"""The event editor in a real terminal: open a track of a loaded song, change a velocity and a gate, cut two
notes and paste them further down, leave, save, and read the saved song back."""

import mido

import zkt_tmux

KEYS = [60, 62, 64, 65, 67, 69]  # C4 D4 E4 F4 G4 A4, a beat (48 ticks) apart, half a beat long


def write_song(path):
    mid = mido.MidiFile(type=1, ticks_per_beat=48)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    piano = mido.MidiTrack()
    piano.append(mido.MetaMessage("track_name", name="Piano", time=0))
    for i, k in enumerate(KEYS):
        piano.append(mido.Message("note_on", note=k, velocity=100, time=0 if i == 0 else 24))
        piano.append(mido.Message("note_off", note=k, velocity=0, time=24))
    piano.append(mido.MetaMessage("end_of_track", time=0))
    mid.tracks += [conductor, piano]
    mid.save(path)


class EventEditor(zkt_tmux.InFolder):
    def test_edit_cut_paste_and_save(self):
        write_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.open_event_list(2)
            rows = z.wait_for("@TRACKEND")
            self.assertIn(" EDIT ", rows[0])
            self.assertTrue(rows[1].startswith("Track No: 2 Step:     0 Meas_time: 192"), rows[1])
            self.assertIn("@SEQ_NAME    Piano", rows[3])
            self.assertEqual(rows[4][:40], " 1    1  1    0      0 C 4   60 100   24")
            self.assertIn("music", rows[24])

            # Velocity of C4 (RETURN ends the entry and moves down), then the gate of D4.
            z.move("Down")
            z.send("Right")
            z.wait_value(z.cursor, (35, 5, True))  # the text cursor on the velocity
            z.type("64")
            z.send("Enter", "Right")
            z.type("12")
            z.send("Enter")
            rows = z.wait_for(" 62 100   12")
            self.assertEqual(rows[4][:40], " 1    1  1    0      0 C 4   60  64   24")

            # Mark E4 and F4, cut them, and paste them before A4.
            z.send("C-b")
            rows = z.wait_for("MARK SET")
            z.move("Down")
            z.send("C-y")
            rows = z.wait_gone("MARK SET")
            self.assertIn("G 4   67", rows[6])
            z.move("Down")
            z.send("C-j")
            rows = z.wait_for("1  4    0     48 E 4   64")
            order = [r[23:27] for r in rows[4:10]]
            self.assertEqual(order, ["C 4 ", "D 4 ", "G 4 ", "E 4 ", "F 4 ", "A 4 "])
            self.assertEqual(rows[7][4:22], "  1  4    0     48")

            z.close_event_list()
            z.save_song("out.mid")
            self.assertEqual(z.quit(), 0)

        mid = mido.MidiFile(self.saved("out.mid"))
        self.assertEqual(mid.ticks_per_beat, 48)
        self.assertEqual(len(mid.tracks), 2)
        piano = mid.tracks[1]
        self.assertEqual(piano[0].type, "track_name")
        self.assertEqual(piano[0].name, "Piano")
        want = sorted([(0, 60, 64), (24, 60, 0), (48, 62, 100), (60, 62, 0),
                       (96, 67, 100), (120, 67, 0), (144, 64, 100), (168, 64, 0),
                       (192, 65, 100), (216, 65, 0), (240, 69, 100), (264, 69, 0)])
        self.assertEqual(sorted(zkt_tmux.notes(piano, offs=True)), want)
        # Written back, the track ends where the list's own end of track stands, on the last note-off.
        self.assertEqual(piano[-1].type, "end_of_track")
        self.assertEqual(sum(m.time for m in piano), 264)


LONG_LYRIC = bytes(range(0x41, 0x41 + 26)) * 3 + b"0123456789012345678901"  # 100 bytes
NUL_TEXT = b"ab\x00cd"
SJIS_LYRIC = "はな".encode("cp932")


def write_text_song(path):
    """Track 2: a 100-byte lyric, a text holding a NUL, a Shift-JIS lyric, a note."""
    mid = mido.MidiFile(type=1, ticks_per_beat=48)
    mid.tracks.append(mido.MidiTrack([mido.MetaMessage("end_of_track", time=0)]))
    mid.tracks.append(mido.MidiTrack([
        mido.MetaMessage("lyrics", text=LONG_LYRIC.decode("latin1"), time=0),
        mido.MetaMessage("text", text=NUL_TEXT.decode("latin1"), time=0),
        mido.MetaMessage("lyrics", text=SJIS_LYRIC.decode("latin1"), time=0),
        mido.Message("note_on", note=60, velocity=100, time=0),
        mido.Message("note_off", note=60, velocity=0, time=24),
        mido.MetaMessage("end_of_track", time=0),
    ]))
    mid.save(path)


class TextsAndNewNotes(zkt_tmux.InFolder):
    def test_modify_keeps_texts_a_menu_note_sounds_and_insert_shows(self):
        write_text_song(self.path("song.mid"))
        with self.zkt("/I0", "song.mid") as z:
            z.open_event_list(2)
            z.wait_for("@TRACKEND")
            # The long lyric opens in the window, which shows its first 65 bytes; RETURN keeps it.
            z.send("\\")
            rows = z.wait_for(LONG_LYRIC[:65].decode("latin1"))
            z.send("Enter")
            z.wait_gone(LONG_LYRIC[:65].decode("latin1"))
            # The text with a NUL is refused; RETURN takes the message away.
            z.move("Down")
            z.send("F4")
            z.wait_for("Text with control bytes: left as it is")
            z.send("Enter")
            z.wait_gone("Message")
            # The Shift-JIS lyric opens; RETURN on it unedited keeps it.
            z.move("Down")
            z.send("\\")
            z.wait_for("はな", timeout=2)
            rows = z.wait_for("@LYRIC")
            z.send("Enter")
            z.settle()
            # A note from the Midi Event menu, then insert mode on.
            z.send("F7")
            z.wait_for("Midi Event")
            z.send("n")
            z.wait_gone("Midi Event")
            z.send("i")
            z.wait_for("Insert")
            z.send("Escape")
            z.wait_for("COMMAND")
            z.send("Enter")
            rows = z.wait_for("@TRACKEND")
            self.assertEqual(rows[1][39:45], "Insert", "insert mode shows before the first key")
            z.close_event_list()
            z.save_song("out.mid")
            self.assertEqual(z.quit(), 0)

        piano = mido.MidiFile(self.saved("out.mid")).tracks[1]
        texts = [m.text.encode("latin1") for m in piano if m.type in ("lyrics", "text")]
        self.assertEqual(texts, [LONG_LYRIC, NUL_TEXT, SJIS_LYRIC])
        # The menu's note: velocity 64, one tick long.
        self.assertEqual(zkt_tmux.notes(piano, offs=True), [(0, 0, 64), (0, 60, 100), (1, 0, 0), (24, 60, 0)])


if __name__ == "__main__":
    zkt_tmux.main()
