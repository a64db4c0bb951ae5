"""Keys in a real terminal (tmux, TERM screen-256color): Alt+key and the escape sequences zkt does not know
are dropped whole and never act as Esc; Home and End move to the ends of the track list and the event list."""

import mido

import zkt_tmux

NOTES = 40  # more than one screen of events


def write_song(path):
    mid = mido.MidiFile(type=1, ticks_per_beat=48)
    conductor = mido.MidiTrack([mido.MetaMessage("end_of_track", time=0)])
    piano = mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0)])
    for i in range(NOTES):
        piano.append(mido.Message("note_on", note=48 + i, velocity=100, time=0 if i == 0 else 24))
        piano.append(mido.Message("note_off", note=48 + i, velocity=0, time=24))
    piano.append(mido.MetaMessage("end_of_track", time=0))
    strings = mido.MidiTrack([mido.MetaMessage("track_name", name="Strings", time=0),
                              mido.MetaMessage("end_of_track", time=0)])
    mid.tracks += [conductor, piano, strings]
    mid.save(path)


class Keys(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        write_song(self.path("song.mid"))

    def start(self):
        z = self.zkt("/I0", "song.mid").start()
        self.addCleanup(z.close)
        z.wait_for("Main Menu")
        return z

    def assert_unmoved(self, z, keys):
        """Each of keys leaves the screen and the cursor exactly as they were."""
        before, cursor = z.settle(), z.cursor()
        for k in keys:
            z.send(k)
            self.assertEqual(z.settle(), before, "after %s" % k)
            self.assertEqual(z.cursor(), cursor, "after %s" % k)

    def test_alt_keys_in_the_track_list_and_the_event_editor(self):
        z = self.start()
        z.send("e")
        z.wait_for("COMMAND")
        z.send("Down")
        z.wait_for("Track No: 2")
        # Alt+Q would have been ESC (leave) and Q (quit); Alt+D ESC and D (delete the track).
        self.assert_unmoved(z, ["M-q", "M-Q", "M-d", "M-D", "C-Up", "M-Up", "F11"])
        z.send("Enter")
        z.wait_for("@SEQ_NAME")
        self.assert_unmoved(z, ["M-d", "M-D", "M-x", "M-Enter", "C-Right", "M-F1"])
        # A lone Esc is still ESC.
        z.send("Escape")
        rows = z.wait_for("COMMAND")
        self.assertIn("Piano", rows[4])
        self.assertIn("Strings", rows[5])
        z.send("Escape")
        z.wait_for("Main Menu")

    def test_alt_x_in_the_sysex_editor_keeps_the_new_event(self):
        z = self.start()
        z.send("e")
        z.wait_for("COMMAND")
        z.send("Down", "Enter")
        z.wait_for("@SEQ_NAME")
        z.send("F7")
        z.wait_for("Midi Event")
        z.send("s")
        z.wait_for("SYSTEM-EXCLUSIVE [F0]")
        z.type("4110")
        z.wait_for("41 10 00")
        self.assert_unmoved(z, ["M-x", "M-X"])
        z.send("Enter")
        rows = z.wait_gone("SYSTEM-EXCLUSIVE")
        self.assertIn("@F0    [    10]", rows[3])

    def test_home_and_end_in_the_save_field_change_nothing(self):
        z = self.start()
        z.send("s")
        z.wait_for("File Name:")
        z.type("out")
        self.assert_unmoved(z, ["Home", "End", "M-s"])
        z.type("2")
        z.send("Enter")
        z.wait_for("Main Menu")
        self.assertEqual(len(mido.MidiFile(self.saved("out2.mid")).tracks), 3)

    def test_home_and_end_go_to_the_ends(self):
        z = self.start()
        z.send("e")
        z.wait_for("COMMAND")
        z.send("End")
        z.wait_for("Track No: 3")
        z.send("Home")
        z.wait_for("Track No: 1")
        z.send("Down", "Enter")
        rows = z.wait_for("@SEQ_NAME")
        self.assertIn("@SEQ_NAME    Piano", rows[3])
        z.send("End")
        rows = z.wait_gone("@SEQ_NAME")
        self.assertIn("@TRACKEND", rows[3])  # on row 4, as a jump shows it
        z.wait_value(lambda: z.cursor()[1], 4)
        z.send("Home")
        rows = z.wait_for("@SEQ_NAME")
        self.assertIn("@SEQ_NAME    Piano", rows[3])
        z.wait_value(lambda: z.cursor()[1], 4)


if __name__ == "__main__":
    zkt_tmux.main()
