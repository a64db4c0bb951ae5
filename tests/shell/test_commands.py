"""The commands run from the shell, on the real binary without a terminal: --info (checked against
mido), --save-as (with the format-0 merge), --render, --play, the usage and the exit statuses, on
songs mido wrote and on files the loader refuses.

    test_commands.py ZKT_BINARY
"""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import mido

import songs

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "smf_load")
DEMO = os.path.join(ROOT, "examples", "demo.mid")
CROSSCHECK = os.path.join(ROOT, "tests", "smf", "crosscheck.py")
ZKT = None

RESET = [b for n in range(16) for b in (0xB0 + n, 0x79, 0x00)]
NOTES_OFF = [b for n in range(16) for b in (0xB0 + n, 0x40, 0x00, 0x7B, 0x00)]
LOADER_REASONS = ("irregular format", "file not found", "out of memory", "file I/O error")


def run(*args, cwd=None, timeout=120):
    return subprocess.run([ZKT, *args], cwd=cwd, capture_output=True, timeout=timeout)


def captured(path):
    with open(path) as f:
        return [int(line.split()[1], 16) for line in f if line.strip()]


def absolute(track):
    t = 0
    for msg in track:
        t += msg.time
        yield t, msg


def events_of(mid):
    """(absolute tick, message without time) of every event but the ends of track, track by track."""
    out = []
    for track in mid.tracks:
        for t, msg in absolute(track):
            if msg.type != "end_of_track":
                out.append((t, msg.copy(time=0)))
    return out


def channel_track_order(events):
    """The events as the split holds them: meta, SysEx, then channel by channel."""
    meta = [e for e in events if e[1].is_meta]
    sysex = [e for e in events if e[1].type == "sysex"]
    chans = [[e for e in events if not e[1].is_meta and e[1].type != "sysex" and e[1].channel == c]
             for c in range(16)]
    return [group for group in [meta, sysex] + chans if group]


class Commands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zkt-shell-")
        cls.mido = {name: make(os.path.join(cls.dir, name)) for name, make in songs.MAKERS.items()}
        for name, (data, _) in songs.BROKEN.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="out-", dir=self.dir)

    def tearDown(self):
        shutil.rmtree(self.out, ignore_errors=True)

    def song(self, name):
        return os.path.join(self.dir, name)

    def info(self, path):
        r = run("--info", "--json", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        return json.loads(r.stdout)

    def assert_nothing_written(self):
        self.assertEqual(os.listdir(self.out), [], "no output and no temporary file is left")

    # --- help and usage ------------------------------------------------------------------------------
    def test_help_lists_every_command(self):
        for args in (["--help"], ["/?"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0, args)
            for item in ("--render", "-d <directory>", "-j <jobs>", "--play", "--info [--json]", "--save-as",
                         "--format 0", "/O<file>", "/P<port>", "n = 0:none 1:RS-232C 5:MPU"):
                self.assertIn(item.encode(), r.stdout, (args, item))

    def test_usage_errors_exit_2_and_write_nothing(self):
        f1 = self.song("f1.mid")
        out = os.path.join(self.out, "x")
        cases = [
            ["--render"], ["--render", f1], ["--render", f1, out + ".mid"], ["--render", f1, out + ".wav", "/Pfoo"],
            ["--info"], ["--info", f1, f1], ["--play"], ["--save-as", f1], ["--save-as", f1, out, "--format", "2"],
            ["--info", "--play", f1], ["--json", f1], ["--info", f1, "-j", "2"], ["--info", f1, "/x"],
            ["--render", f1, out + ".wav", "-j", "0"], ["--save-as", f1, out, "/Ocap.txt"], ["--rendr", f1],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith(b"zkt: "), r.stderr)
                self.assertIn(b"\nzkt --save-as <song> <out.mid> [--format 0]\n", r.stderr, "the usage follows")
                self.assertEqual(r.stdout, b"")
                self.assert_nothing_written()

    # --- broken files --------------------------------------------------------------------------------
    def test_broken_files_fail_with_the_loaders_reason(self):
        for name, (_, reason) in list(songs.BROKEN.items()) + [("missing.mid", (None, "file not found"))]:
            path = self.song(name)
            commands = [["--info", path], ["--info", "--json", path], ["--save-as", path, self.out + "/o.mid"],
                        ["--save-as", path, self.out + "/o.mid", "--format", "0"],
                        ["--render", path, self.out + "/o.wav"], ["--render", path, "-d", self.out],
                        ["--play", path, "/I1", "-O" + self.out + "/cap.txt"]]
            for args in commands:
                with self.subTest(name=name, command=args[0]):
                    r = run(*args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(("zkt: %s: %s" % (path, reason)).encode(), r.stderr)
                    self.assertEqual(r.stdout, b"")
                    self.assert_nothing_written()

    def test_corpus_files_load_or_say_why(self):
        for name in sorted(os.listdir(CORPUS)):
            path = os.path.join(CORPUS, name)
            with self.subTest(name=name):
                r = run("--info", "--json", path)
                if r.returncode == 0:
                    info = json.loads(r.stdout)
                    self.assertEqual(len(info["tracks"]), sum(1 for t in info["tracks"] if t["present"]))
                    out = os.path.join(self.out, "o.mid")
                    self.assertEqual(run("--save-as", path, out).returncode, 0)
                    self.assertEqual(self.info(out)["tracks"], info["tracks"], "saved as held")
                    os.remove(out)
                else:
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, b"")
                    self.assertTrue(any(("%s: %s" % (path, why)).encode() in r.stderr for why in LOADER_REASONS),
                                    r.stderr)

    # --- info ----------------------------------------------------------------------------------------
    def check_song_fields(self, info, mid, name):
        self.assertEqual(info["file"], self.song(name))
        self.assertEqual(info["format"], mid.type)
        self.assertEqual(info["held_format"], 1 if mid.type == 0 else mid.type)
        self.assertEqual(info["division"], mid.ticks_per_beat)
        end = max(sum(m.time for m in tr) for tr in mid.tracks)
        self.assertEqual(info["ticks"], end)
        if mid.type != 2:
            self.assertAlmostEqual(info["duration_s"], mid.length, places=5)
        tempos = sorted(((t, m.tempo) for i, tr in enumerate(mid.tracks) for t, m in absolute(tr)
                         if m.type == "set_tempo"), key=lambda x: x[0])
        self.assertEqual([(x["tick"], x["us_per_quarter"]) for x in info["tempos"]], tempos)
        for x in info["tempos"]:
            self.assertAlmostEqual(x["bpm"], mido.tempo2bpm(x["us_per_quarter"]), places=4)
        sigs = [(t, m.numerator, m.denominator) for t, m in absolute(mid.tracks[0]) if m.type == "time_signature"]
        held = [(x["tick"], x["numerator"], x["denominator"]) for x in info["time_signatures"]]
        self.assertEqual(held, sigs if sigs and sigs[0][0] == 0 else [(0, 4, 4)] + sigs)
        sysex = [m for tr in mid.tracks for m in tr if m.type == "sysex"]
        self.assertEqual(info["sysex"], {"count": len(sysex), "bytes": sum(len(m.data) + 2 for m in sysex)})

    def check_track(self, held, number, msgs, end, name):
        chan = [m for m in msgs if not m.is_meta and m.type != "sysex"]
        programs = [m.program for m in chan if m.type == "program_change"]
        self.assertEqual(held["number"], number)
        self.assertEqual(held["channels"], sorted({m.channel + 1 for m in chan}))
        self.assertEqual(held["program"], programs[0] if programs else None)
        self.assertEqual(held["program_name"] is None, not programs)
        self.assertEqual(held["name"], name)
        self.assertEqual(held["events"], len(msgs))
        self.assertEqual(held["notes"], sum(1 for m in chan if m.type == "note_on" and m.velocity > 0))
        self.assertEqual(held["ticks"], end)
        sysex = [m for m in msgs if m.type == "sysex"]
        self.assertEqual(held["sysex"], {"count": len(sysex), "bytes": sum(len(m.data) + 2 for m in sysex)})

    def test_info_json_matches_mido_track_by_track(self):
        for name in ("f1.mid", "f2.mid"):
            with self.subTest(name=name):
                mid = self.mido[name]
                info = self.info(self.song(name))
                self.check_song_fields(info, mid, name)
                self.assertEqual(len(info["tracks"]), len(mid.tracks))
                for i, (held, track) in enumerate(zip(info["tracks"], mid.tracks)):
                    names = [m.name for m in track if m.type == "track_name"]
                    msgs = [m for m in track if m.type != "end_of_track"]
                    self.check_track(held, i + 1, msgs, sum(m.time for m in track),
                                     names[0].encode("latin1").decode("cp932") if names else None)

    def test_info_json_of_format_0_shows_the_split_tracks(self):
        mid = self.mido["f0.mid"]
        info = self.info(self.song("f0.mid"))
        self.check_song_fields(info, mid, "f0.mid")
        end = sum(m.time for m in mid.tracks[0])
        groups = channel_track_order(events_of(mid))
        self.assertEqual(len(info["tracks"]), len(groups))
        for i, (held, group) in enumerate(zip(info["tracks"], groups)):
            msgs = [m for _, m in group]
            name = "フォーマット０" if i == 0 else None
            self.check_track(held, i + 1, msgs, end, name)

    def test_info_of_a_program_past_127_names_none(self):
        # A program change whose data byte is A4h: the song holds it as the file has it.
        path = os.path.join(self.out, "prog.mid")
        with open(path, "wb") as f:
            f.write(b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\x07\0\xc0\xa4\0\xff\x2f\0")
        track = self.info(path)["tracks"][0]
        self.assertEqual((track["program"], track["program_name"]), (164, ""))
        self.assertIn(" 164 ", run("--info", path).stdout.decode("utf-8"))

    def test_info_text_tells_the_same(self):
        r = run("--info", self.song("f1.mid"))
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode("utf-8")
        for item in ("Format:    1", "Division: 480", "Tracks: 4", "テスト曲 Song", "ピアノ", "4 El.Piano1",
                     "SysEx:     2 events, 3008 bytes", "3/4", "100.000 BPM"):
            self.assertIn(item, text)
        text = run("--info", self.song("f0.mid")).stdout.decode("utf-8")
        self.assertIn("Format:    0 (held split as format 1)", text)

    # --- save-as -------------------------------------------------------------------------------------
    def test_save_as_keeps_format_1_byte_for_byte_and_splits_format_0(self):
        out = os.path.join(self.out, "copy.mid")
        self.assertEqual(run("--save-as", self.song("f1.mid"), out).returncode, 0)
        with open(out, "rb") as a, open(self.song("f1.mid"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(run("--save-as", self.song("f0.mid"), out, "--format", "1").returncode, 0)
        r = subprocess.run(["/usr/bin/python3", CROSSCHECK, "split", self.song("f0.mid"), out], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(os.listdir(self.out), ["copy.mid"])

    def test_format_0_merge_and_round_trip_keep_every_event_and_time(self):
        for name in ("f1.mid", "f0.mid"):
            with self.subTest(name=name):
                mid = self.mido[name]
                merged = os.path.join(self.out, "merged.mid")
                back = os.path.join(self.out, "back.mid")
                self.assertEqual(run("--save-as", self.song(name), merged, "--format", "0").returncode, 0)
                m0 = mido.MidiFile(merged)
                self.assertEqual((m0.type, len(m0.tracks), m0.ticks_per_beat), (0, 1, mid.ticks_per_beat))
                # The merge: by time, the events of one time in track order (the split's order for format 0).
                if mid.type == 0:
                    expected = [e for g in channel_track_order(events_of(mid)) for e in g]
                else:
                    expected = events_of(mid)
                expected = sorted(expected, key=lambda e: e[0])
                self.assertEqual(events_of(m0), expected)
                end = max(sum(m.time for m in tr) for tr in mid.tracks)
                self.assertEqual(sum(m.time for m in m0.tracks[0]), end, "one end of track at the song's end")
                # And back: split again, every event of the first song at its time.
                self.assertEqual(run("--save-as", merged, back).returncode, 0)
                r = subprocess.run(["/usr/bin/python3", CROSSCHECK, "split", merged, back], capture_output=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                key = lambda e: (e[0], str(e[1]))
                self.assertEqual(sorted(events_of(mido.MidiFile(back)), key=key), sorted(expected, key=key))

    def test_save_as_that_cannot_write_leaves_what_was_there(self):
        target = os.path.join(self.out, "taken")
        os.mkdir(target)
        for args in (["--save-as", self.song("f1.mid"), target],
                     ["--save-as", self.song("f1.mid"), target, "--format", "0"],
                     ["--save-as", self.song("f1.mid"), os.path.join(self.out, "no", "such.mid")]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith(b"zkt: "), r.stderr)
                self.assertEqual(os.listdir(self.out), ["taken"])
                self.assertEqual(os.listdir(target), [])

    # --- render --------------------------------------------------------------------------------------
    def render(self, song, wav):
        r = run("--render", song, wav)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"", "nothing but errors without a terminal")
        with open(wav, "rb") as f:
            return f.read()

    def test_render_writes_the_song_and_is_deterministic(self):
        wav = os.path.join(self.out, "f1.wav")
        data = self.render(self.song("f1.mid"), wav)
        with wave.open(wav) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()), (44100, 2, 2))
            seconds = w.getnframes() / 44100
            frames = w.readframes(w.getnframes())
        self.assertGreater(seconds, self.mido["f1.mid"].length - 0.5)
        self.assertLess(seconds, self.mido["f1.mid"].length + 2.5, "the notes ring out two seconds at most")
        self.assertGreater(len(set(frames)), 100, "not silent")
        self.assertEqual(self.render(self.song("f1.mid"), wav), data, "a render is the same every time")
        self.assertEqual(os.listdir(self.out), ["f1.wav"])

    def test_render_of_several_songs_into_a_directory(self):
        single = {}
        for name in ("f0.mid", "f1.mid", "f2.mid"):
            single[name] = self.render(self.song(name), os.path.join(self.out, "single.wav"))
        os.remove(os.path.join(self.out, "single.wav"))
        r = run("--render", self.song("f0.mid"), self.song("f1.mid"), self.song("empty.mid"), self.song("f2.mid"),
                "-d", self.out, "-j", "3")
        self.assertEqual(r.returncode, 1, "one song does not load")
        self.assertIn(b"empty.mid: irregular format", r.stderr)
        self.assertEqual(sorted(os.listdir(self.out)), ["f0.wav", "f1.wav", "f2.wav"])
        for name, data in single.items():
            with open(os.path.join(self.out, name[:-4] + ".wav"), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_render_that_cannot_write_says_why_and_leaves_nothing(self):
        cases = [
            (["--render", self.song("f1.mid"), os.path.join(self.out, "no", "x.wav")], b"no/x.wav"),
            (["--render", self.song("f1.mid"), os.path.join(self.out, "x.wav"), "-Psynth:/nonexistent/none.sf2"],
             b"cannot load the SoundFont /nonexistent/none.sf2"),
            (["--render", self.song("f1.mid"), "-d", os.path.join(self.out, "nodir")], b"no such directory"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(why, r.stderr)
                self.assert_nothing_written()

    def test_progress_and_status_lines_show_on_a_terminal(self):
        wav = os.path.join(self.out, "f1.wav")
        cap = os.path.join(self.out, "cap.txt")
        for args, marks, end in ((["--render", self.song("f1.mid"), wav], [b"100%", b"elapsed", b"[###"], b"\x1b[K\r\n"),
                                 (["--play", self.song("f2.mid"), "/I1", "-O" + cap], [b"Meas:", b"Tempo: 120"],
                                  b"\r\x1b[K")):
            with self.subTest(command=args[0]):
                # script gives the command a terminal of its own and copies what it shows.
                r = subprocess.run(["script", "-qec", shlex.join([ZKT] + args), "/dev/null"], capture_output=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 0, r.stdout)
                for mark in marks:
                    self.assertIn(mark, r.stdout)
                self.assertTrue(r.stdout.endswith(end), r.stdout[-40:])

    # --- play ----------------------------------------------------------------------------------------
    def test_play_sends_the_song_and_ends_with_its_status(self):
        cap = os.path.join(self.out, "cap.txt")
        r = run("--play", self.song("f2.mid"), "/I1", "-O" + cap)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((r.stdout, r.stderr), (b"", b""))
        data = captured(cap)
        self.assertEqual(data[:49], RESET + [0xFA])
        self.assertEqual(data[-81:], [0xFC] + NOTES_OFF)
        sent = [m for m in mido.parse_all([b for b in data[49:-81] if b != 0xF8]) if m.type == "note_on"]
        song = [m.copy(time=0) for tr in self.mido["f2.mid"].tracks for m in tr if m.type == "note_on"]
        self.assertEqual(sorted(str(m) for m in sent), sorted(str(m) for m in song))

    def test_signals_stop_the_play_with_every_note_released(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig=sig):
                cap = os.path.join(self.out, "cap.txt")
                p = subprocess.Popen([ZKT, "--play", DEMO, "/I1", "-O" + cap], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                time.sleep(1.0)
                p.send_signal(sig)
                out, err = p.communicate(timeout=20)
                self.assertEqual(p.returncode, 1, err)
                data = captured(cap)
                self.assertEqual(data[-81:], [0xFC] + NOTES_OFF)
                self.assertLess(len(data), 5000, "stopped long before the end")


if __name__ == "__main__":
    ZKT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
