"""Songs in and out in a real terminal: the song named at start-up, Save to a new name, Load from the list."""

import os
import shutil
import struct

import zkt_tmux

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "examples", "demo.mid")


def chunks(path):
    """The (id, contents) pairs of a file's chunks."""
    with open(path, "rb") as f:
        data = f.read()
    out, pos = [], 0
    while pos + 8 <= len(data):
        cid, length = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        out.append((cid, data[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return out


def tracks(path):
    return [body for cid, body in chunks(path) if cid == b"MTrk"]


class SongFiles(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        shutil.copy(DEMO, self.path("song.mid"))
        # A format-0 song whose lines differ from the demo's, to see which file the list picked.
        body = bytes.fromhex("00FF510307A120 00C005 00903C40 60803C00 00FF2F00")
        with open(self.path("zero.mid"), "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(body)) + body)

    def test_start_save_and_load_from_the_list(self):
        with self.zkt("/I0", "song.mid") as z:
            # The loader's lines go by before the menu's title bar clears the screen.
            z.wait_for("Main Menu")

            # S, a new name, RETURN: the saved file's tracks equal the original's.
            z.send("s")
            z.wait_for("PATH =")
            z.type("copy")
            z.send("Enter")
            # The saver's lines stay under the menu, which covers their first 11 columns.
            rows = z.wait_for("5   Block Size =   1542")
            self.assertIn("SAVE", rows[0])
            self.assertIn("opy.MID", rows[1])  # File Name:copy.MID
            self.assertIn("Ntrks = 5   Division = 480", rows[2])
            z.wait_for("Main Menu")
            saved = self.path("copy.MID")
            self.assertTrue(os.path.exists(saved), os.listdir(self.dir))
            self.assertEqual(tracks(saved), tracks(DEMO))
            self.assertEqual(chunks(saved)[0], (b"MThd", struct.pack(">HHH", 1, 5, 480)))

            # L, into the list with Down, over to the third name and back and forth: zero.mid loads.
            z.send("l")
            rows = z.wait_for("zero.mid")
            self.assertIn("copy.MID", "\n".join(rows))
            z.send("Down", "Right", "Right", "Left", "Right", "Enter")
            rows = z.wait_for("Main Menu")
            text = "\n".join(rows)
            self.assertIn("ero.mid", text)  # "File Name:zero.mid", partly under the menu
            self.assertIn("Ntrks = 1   Division = 96", text)  # Format = 0 is under the menu
            self.assertIn("Track No = 18   Block Size =      4", text)
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

    def test_riff_midi_file_loads_and_saves_as_a_plain_file(self):
        with open(DEMO, "rb") as f:
            smf = f.read()
        info = b"LIST" + struct.pack("<I", 5) + b"INFOx\0"
        body = b"RMID" + info + b"data" + struct.pack("<I", len(smf)) + smf + b"\0" * (len(smf) & 1)
        with open(self.path("demo.rmi"), "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        with self.zkt("/I0", "demo.rmi") as z:
            z.wait_for("Main Menu")
            z.send("s")
            z.wait_for("PATH =")
            z.type("plain")
            z.send("Enter")
            rows = z.wait_for("saved as a plain MIDI file")
            self.assertIn("saved as a plain MIDI file", rows[1])
            z.send("x")
            z.wait_for("Main Menu")
            saved = self.path("plain.MID")
            self.assertEqual(tracks(saved), tracks(DEMO))
            self.assertEqual(chunks(saved)[0], (b"MThd", struct.pack(">HHH", 1, 5, 480)))
            self.assertEqual(z.quit(), 0)

    def test_failed_save_keeps_the_menu_and_says_so(self):
        with self.zkt("/I0", "song.mid") as z:
            z.wait_for("Main Menu")
            z.send("s")
            z.wait_for("PATH =")
            z.type("nodir/x")
            z.send("Enter")
            z.wait_for("file over fullow")
            z.send("x")
            z.wait_for("Main Menu")
            self.assertFalse(os.path.exists(self.path("nodir")))
            self.assertEqual(z.quit(), 0)

    def write_many(self, name="many.mid", count=25, missing=0):
        """A format-1 song of count tracks, each with its own program change, written by mido; with
        missing, its header counts that many tracks more than the file holds."""
        import mido
        song = mido.MidiFile(type=1, ticks_per_beat=96)
        for t in range(count):
            track = mido.MidiTrack()
            track.append(mido.Message("program_change", program=t, time=0))
            song.tracks.append(track)
        path = os.path.join(self.dir, name)
        song.save(path)
        if missing:
            with open(path, "r+b") as f:
                f.seek(10)
                f.write((count + missing).to_bytes(2, "big"))
        return path

    def test_start_up_load_message_waits_for_a_key(self):
        with open(self.path("bad.mid"), "wb") as f:
            f.write(b"MThd\x00\x00")
        # A failure holds its message until a key, then the Load selector opens.
        for name, message, after in [("bad", "irregular format", "PATH ="), ("nosuch", "file not found", "PATH =")]:
            with self.zkt("/I0", name) as z:
                z.wait_for(message)
                z.settle(quiet=0.5)
                self.assertIn(message, z.text())
                self.assertNotIn(after, z.text())
                z.send("x")
                rows = z.wait_for(after)
                if after == "PATH =":
                    self.assertIn("LOAD", rows[0])
                    z.send("Escape")
                    z.wait_for("Main Menu")
                self.assertEqual(z.quit(), 0)

    def test_save_of_a_song_cut_short_asks_before_it_overwrites_its_file(self):
        import mido
        path = self.write_many(missing=1)
        with open(path, "rb") as f:
            original = f.read()
        question = "Tracks were dropped at load. Save anyway? (Y/N)"
        with self.zkt("/I0", "many") as z:
            z.wait_for("irregular format")
            z.send("x")
            z.wait_for("PATH =")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("s")
            z.wait_for("File Name:")
            z.type("MANY")  # the same file in another spelling
            z.send("Enter")
            rows = z.wait_for(question)
            self.assertEqual(rows[1].rstrip(), question)
            z.send("n")
            z.wait_for("Main Menu")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), original)

            z.send("s")
            z.wait_for("File Name:")
            z.type("many")
            z.send("Enter")
            z.wait_for(question)
            z.send("y")
            z.wait_gone(question)
            z.wait_for("Main Menu")
            saved = mido.MidiFile(path)
            self.assertEqual(len(saved.tracks), 26)
            self.assertEqual([t[0].program for t in saved.tracks[:25]], list(range(25)))
            self.assertEqual(z.quit(), 0)

if __name__ == "__main__":
    zkt_tmux.main()
