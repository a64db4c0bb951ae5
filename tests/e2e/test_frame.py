"""Start-up and the command line of the real binary: option errors, an interface that does not open, a
directory argument, and the Load command's file selector on a real terminal."""

import os
import shlex
import signal
import subprocess
import time

import mido

import zkt_tmux
from zkt_tmux import Zkt

# A one-track song: a header and an empty track.
TINY_SONG = b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0"


class StartUp(zkt_tmux.InFolder):
    def test_option_error_ends_before_the_screen(self):
        with Zkt(zkt_tmux.binary(), ["/x"]) as z:
            self.assertEqual(z.wait_exit(), 1)
            text = z.text()
            self.assertIn("zkt V2.60", text)
            self.assertIn("option error", text)
            self.assertTrue(z.terminal_restored(), text)

    def test_interface_that_does_not_open_waits_for_a_key_then_goes_on(self):
        with Zkt(zkt_tmux.binary(), ["/I9"]) as z:
            z.wait_for("MIDI I/F NOT READY !!")
            z.send("x")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

    def test_wire_that_cannot_open_says_why(self):
        cases = [
            (["-O/nonexistent-dir/wire.txt"], "cannot create /nonexistent-dir/wire.txt"),
            (["-O/tmp/zkt-e2e-%d.wav" % os.getpid(), "-Psynth:/nonexistent/none.sf2"],
             "built-in synth: cannot load the SoundFont /nonexistent/none.sf2"),
        ]
        for args, why in cases:
            with self.subTest(args=args), Zkt(zkt_tmux.binary(), ["/I1"] + args) as z:
                rows = z.wait_for("MIDI I/F NOT READY !!")
                self.assertIn(why, "\n".join(rows))
                z.send("x")
                z.wait_for("Main Menu")
                self.assertEqual(z.quit(), 0)

    def hiding(self, soname):
        """A wrapper that runs zkt with the library hidden in a mount namespace of the test's own (an
        empty file over each copy); skips the test where there is none to hide or no user namespaces."""
        libs = sorted({os.path.realpath(line.split(" => ")[1]) for line in
                       subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout.splitlines()
                       if soname + " " in line and " => " in line})
        probe = subprocess.run(["unshare", "-r", "-m", "true"], capture_output=True)
        if not libs or probe.returncode != 0:
            self.skipTest("no %s to hide, or no user namespaces" % soname)
        wrapper = self.path("hidden.sh")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec unshare -r -m sh -c '%s exec \"$0\" \"$@\"' %s \"$@\"\n"
                    % ("".join("mount --bind /dev/null %s && " % shlex.quote(lib) for lib in libs),
                       shlex.quote(os.path.abspath(zkt_tmux.binary()))))
        os.chmod(wrapper, 0o755)
        return wrapper

    def assert_interfaces_not_ready(self, wrapper, cases):
        for args, why in cases:
            with self.subTest(args=args), Zkt(wrapper, args, cwd=self.dir) as z:
                rows = z.wait_for("MIDI I/F NOT READY !!")
                self.assertIn(why, "\n".join(rows))
                z.send("x")
                z.wait_for("Main Menu")
                self.assertEqual(z.quit(), 0)

    def assert_capture_plays(self, wrapper):
        with open(self.path("tiny.mid"), "wb") as f:
            f.write(TINY_SONG)
        with Zkt(wrapper, ["/I1", "-Owire.txt", "tiny.mid"], cwd=self.dir) as z:
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
        with open(self.path("wire.txt")) as f:
            self.assertIn(" FA", f.read())

    def test_without_libfluidsynth_the_synth_says_so_and_the_rest_runs(self):
        wrapper = self.hiding("libfluidsynth.so.3")
        why = "built-in synth: libfluidsynth not installed"
        self.assert_interfaces_not_ready(wrapper, [(["/I1", "-Psynth"], why),
                                                   (["/I1", "-O" + self.path("song.wav")], why)])
        self.assertFalse(os.path.exists(self.path("song.wav")))
        self.assert_capture_plays(wrapper)

    def test_without_libasound_the_alsa_interfaces_say_so_and_the_rest_runs(self):
        wrapper = self.hiding("libasound.so.2")
        why = "ALSA: libasound not installed"
        self.assert_interfaces_not_ready(wrapper, [(["/I5"], why), (["/I1", "-P128:0"], why)])
        self.assert_capture_plays(wrapper)

    def test_directory_argument_opens_the_load_selector_there(self):
        d = self.dir
        with open(self.path("tiny.mid"), "wb") as f:
            f.write(TINY_SONG)
        os.mkdir(self.path("X.MID"))
        with Zkt(zkt_tmux.binary(), ["/I0", d]) as z:
            rows = z.wait_for("tiny.mid")
            self.assertIn("LOAD", rows[0])
            self.assertIn("PATH = " + d + "/*.*", rows[2])
            self.assertNotIn("X.MID", "\n".join(rows[3:]))
            z.send("Down", "Enter")
            z.wait_for("Main Menu")
            # The song was loaded: saving it under another name writes the same bytes.
            z.send("s")
            z.wait_for("SAVE")
            z.type("copy")
            z.send("Enter")
            z.wait_for("Ntrks = 1")
            z.wait_for("Main Menu")
            with open(self.path("copy.MID"), "rb") as f:
                self.assertEqual(f.read(), TINY_SONG)
            self.assertEqual(z.quit(), 0)

    def test_load_of_a_typed_missing_name_shows_the_message(self):
        with self.zkt("/I0") as z:
            z.wait_for("Main Menu")
            z.send("l")
            z.wait_for("File Name:")
            z.type("nosuch")
            z.send("Enter")
            z.wait_for("file not found")
            z.send("x")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

    def test_japanese_file_name_is_saved_and_listed_as_typed(self):
        with self.zkt("/I0") as z:
            z.wait_for("Main Menu")
            z.send("s")
            z.wait_for("File Name:")
            z.type("曲")
            z.send("Enter")
            z.wait_for("Ntrks = 0")
            z.wait_for("Main Menu")  # the save is complete once the menu is back
            self.assertTrue(os.path.exists(self.path("曲.MID")), os.listdir(self.dir))
            z.send("l")
            rows = z.wait_for("曲.MID")
            self.assertTrue(rows[3].startswith("曲.MID"), rows[3])
            z.send("Escape")
            z.wait_for("Main Menu")
            self.assertEqual(z.quit(), 0)


class UnsavedSong(zkt_tmux.InFolder):
    def setUp(self):
        super().setUp()
        with open(self.path("tiny.mid"), "wb") as f:
            f.write(TINY_SONG)

    def test_quit_and_load_ask_about_a_changed_song(self):
        with self.zkt("/I0", "tiny.mid") as z:
            z.wait_for("Main Menu")
            # DELETE in the track list changes the song.
            z.send("e")
            z.wait_for("Tone_name")
            z.send("d")
            z.wait_gone("no name")
            z.send("Escape")
            z.wait_for("Main Menu")
            under = z.row(2)
            z.send("q")
            rows = z.wait_for("Song not saved. Quit anyway? (Y/N)")
            self.assertEqual(rows[1], "Song not saved. Quit anyway? (Y/N)")
            z.wait_value(lambda: z.cursor()[:2], (36, 2))
            z.send("n")
            z.wait_gone("Quit anyway?")
            self.assertEqual(z.wait_for("Main Menu")[1], under)
            z.send("l")
            z.wait_for("Song not saved. Load anyway? (Y/N)")
            z.send("x")
            z.wait_gone("Load anyway?")
            z.wait_for("Main Menu")
            z.send("l")
            z.wait_for("Load anyway?")
            z.send("y")
            z.wait_for("tiny.mid")  # the selector
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("q")
            z.wait_for("Quit anyway?")
            z.send("Y")
            self.assertEqual(z.wait_exit(), 0)
            self.assertTrue(z.terminal_restored(), z.text())

    def test_a_saved_song_quits_without_a_question(self):
        with self.at_track_list("tiny.mid") as z:
            z.send("i")  # INSERT: a new track
            z.wait_for("new track")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.save_song("two")
            self.assertEqual(z.quit(), 0)


def write_long_song(path):
    """Two tracks: a title, and a piano track of 64 quarter notes (half a minute at 120 BPM)."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    song.tracks.append(mido.MidiTrack([mido.MetaMessage("track_name", name="Rescue me", time=0)]))
    piano = mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0)])
    for i in range(64):
        piano.append(mido.Message("note_on", note=60 + i % 12, velocity=90, time=0))
        piano.append(mido.Message("note_off", note=60 + i % 12, velocity=0, time=96))
    song.tracks.append(piano)
    song.save(path)


class RescueFile(zkt_tmux.InFolder):
    """SIGHUP or SIGTERM with a changed song writes it beside the song, never over a file."""

    def setUp(self):
        super().setUp()
        write_long_song(self.path("song.mid"))

    def cut_piano_name(self, z):
        """From the start: the event editor on the piano track, its name cut."""
        z.open_event_list(2)
        z.wait_for("@SEQ_NAME")
        z.send("C-y")
        z.wait_gone("Piano")

    def end_with(self, z, sig):
        z.signal(sig)
        self.assertEqual(z.wait_exit(), 128 + sig)
        self.assertTrue(z.terminal_restored(), z.text())

    def test_sighup_while_playing_a_changed_song(self):
        with self.at_track_list() as z:
            z.send("Down", "d")  # the piano track goes: the song is changed
            z.wait_gone("Piano")
            z.send("Escape")
            z.wait_for("Main Menu")
            z.send("p")
            z.wait_for(" PLAY ")
            self.end_with(z, signal.SIGHUP)
            self.assertIn("zkt: the changed song was saved to song-SAVE.MID", z.text())
        rescued = mido.MidiFile(self.path("song-SAVE.MID"))
        self.assertEqual(len(rescued.tracks), 1)
        self.assertEqual(len(mido.MidiFile(self.path("song.mid")).tracks), 2, "the song's own file stays")

    def test_sigterm_in_the_event_editor_keeps_its_edits_under_a_free_name(self):
        with open(self.path("song-SAVE.MID"), "wb") as f:
            f.write(b"not mine")
        with self.zkt("/I0", "song.mid") as z:
            self.cut_piano_name(z)
            self.end_with(z, signal.SIGTERM)
            self.assertIn("zkt: the changed song was saved to song-SAVE1.MID", z.text())
        with open(self.path("song-SAVE.MID"), "rb") as f:
            self.assertEqual(f.read(), b"not mine")
        piano = mido.MidiFile(self.path("song-SAVE1.MID")).tracks[1]
        self.assertNotIn("track_name", [m.type for m in piano])
        self.assertEqual(sum(1 for m in piano if m.type == "note_on" and m.velocity > 0), 64)

    def test_a_change_played_and_undone_in_the_event_editor_leaves_no_file(self):
        with self.zkt("/I0", "song.mid") as z:
            self.cut_piano_name(z)
            z.send("p")  # the play writes the change into the track
            z.wait_for("Now playing")
            z.send("Space")
            z.wait_gone("Now playing")
            z.send("C-z")
            z.wait_for("Piano")
            self.end_with(z, signal.SIGTERM)
            self.assertNotIn("saved to", z.text())
        self.assertEqual(sorted(os.listdir(self.dir)), ["song.mid"])

    def test_an_unchanged_song_leaves_no_file(self):
        with self.zkt("/I0", "song.mid") as z:
            z.wait_for("Main Menu")
            self.end_with(z, signal.SIGTERM)
            self.assertNotIn("saved to", z.text())
        self.assertEqual(sorted(os.listdir(self.dir)), ["song.mid"])


def big_song(size):
    """A format-1 song of a title track and a piano track of about size bytes (notes in 8-byte pairs);
    returns the file's bytes and those of its piano track chunk."""
    def chunk(tag, body):
        return tag + len(body).to_bytes(4, "big") + body
    title = chunk(b"MTrk", b"\0\xff\x03\x05Title\0\xff\x2f\0")
    piano = chunk(b"MTrk", b"\0\x90\x3c\x64\x18\x80\x3c\0" * (size // 8) + b"\0\xff\x2f\0")
    return b"MThd\0\0\0\6\0\1\0\2\0\x60" + title + piano, piano


def wait_until(check, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


class RescueAtTheEnd(zkt_tmux.InFolder):
    """The rescue file is written however the end signals come: the shell passing on the hang-up, two
    signals close together, signals in the middle of a save."""

    def setUp(self):
        super().setUp()
        write_long_song(self.path("song.mid"))

    def drop_piano(self, z):
        z.open_track_list()
        z.send("Down", "d")  # the song is changed
        z.wait_gone("Piano")
        z.send("Escape")
        z.wait_for("Main Menu")

    def take_rescue(self):
        """The rescued song's tracks (the changed song has one); the file goes for the next trial."""
        path = self.path("song-SAVE.MID")
        tracks = len(mido.MidiFile(path).tracks)
        os.remove(path)
        return tracks

    def test_closing_the_pane_of_an_interactive_shell(self):
        for trial in range(3):
            with self.subTest(trial=trial), self.zkt("/I0", "song.mid", interactive_shell=True) as z:
                self.drop_piano(z)
                pid = z.pid()
                z.close_pane()  # the kernel hangs up the terminal, bash passes SIGHUP on to its job
                self.assertTrue(zkt_tmux.wait_gone_process(pid))
                self.assertEqual(self.take_rescue(), 1)

    def test_two_end_signals_close_together(self):
        for gap_ms in (0, 0.3, 0.6, 1, 3):
            with self.subTest(gap_ms=gap_ms), self.zkt("/I0", "song.mid") as z:
                self.drop_piano(z)
                pid = z.pid()
                os.kill(pid, signal.SIGHUP)
                until = time.perf_counter() + gap_ms / 1000
                while time.perf_counter() < until:
                    pass
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass  # the rescue was done within the gap: the second signal came too late to count
                self.assertEqual(z.wait_exit(), 128 + signal.SIGHUP)
                self.assertTrue(z.terminal_restored(), z.text())
                self.assertIn("zkt: the changed song was saved to song-SAVE.MID", z.text())
                self.assertEqual(self.take_rescue(), 1)

    def test_two_signals_during_a_save_keep_the_old_file_and_write_the_rescue(self):
        song, piano = big_song(30 << 20)
        with open(self.path("big.mid"), "wb") as f:
            f.write(song)
        with self.at_track_list("big.mid") as z:
            z.send("d")  # the title track goes: the piano track alone is left
            z.wait_for("Title:no name")
            z.send("Escape")
            z.wait_for("Main Menu")
            pid = z.pid()
            z.send("s")
            z.wait_for("File Name:")
            z.type("\b" * 8 + "big")  # onto its own file
            z.send("Enter")
            self.assertTrue(wait_until(lambda: any(n.startswith(".zkt-save-%d-" % pid) for n in os.listdir(self.dir))))
            os.kill(pid, signal.SIGTERM)  # at once: the save takes a fraction of a second
            time.sleep(0.05)
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(z.wait_exit(timeout=30), 128 + signal.SIGTERM)
            self.assertTrue(z.terminal_restored(), z.text())
        self.assertEqual(sorted(os.listdir(self.dir)), ["big-SAVE.MID", "big.mid", "song.mid"])
        with open(self.path("big.mid"), "rb") as f:
            self.assertTrue(f.read() == song, "the old file stays as it was")
        with open(self.path("big-SAVE.MID"), "rb") as f:
            self.assertTrue(f.read() == b"MThd\0\0\0\6\0\1\0\1\0\x60" + piano, "the rescue holds the changed song")


if __name__ == "__main__":
    zkt_tmux.main()
