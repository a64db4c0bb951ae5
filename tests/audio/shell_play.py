"""zkt --play through the built-in synth, from the shell (run by tests/audio/run.sh, with PULSE_SERVER
naming a daemon whose default sink is the null sink zkt_null).

    shell_play.py <zkt> <out dir>

Records the null sink's monitor while `zkt --play song.mid /Psynth` plays a short song, and checks that
the last note rings out before zkt ends: the sound after the last onset lasts at least as long as in the
WAV render of the same song (--render), less a tenth. (The null sink's monitor starts a while after a
new stream, so the first notes of a play that starts at once may be missing from the recording.)
"""

import array
import os
import subprocess
import sys
import time
import wave

import live_audio

ATTEMPTS = 3


def tail_ms(env):
    """Milliseconds from the last onset to the last block above a hundredth of the loudest."""
    floor = max(env) / 100
    last = max(i for i, v in enumerate(env) if v > floor)
    return last - live_audio.onsets(env)[-1]


def record(zkt, out, raw):
    def play():
        time.sleep(0.5)
        r = subprocess.run([zkt, "--play", "song.mid", "/Psynth"], cwd=out, capture_output=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError("zkt --play failed: %r" % r.stderr)
        time.sleep(0.5)
    return live_audio.record_during(raw, play)


def main():
    zkt, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    live_audio.write_song(os.path.join(out, "song.mid"))
    render = os.path.join(out, "render.wav")
    subprocess.run([zkt, "--render", "song.mid", render], cwd=out, check=True)
    with wave.open(render) as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    render_env = live_audio.envelope(live_audio.mono(samples))
    want = tail_ms(render_env)
    problem = ""
    for attempt in range(ATTEMPTS):
        env = live_audio.envelope(record(zkt, out, os.path.join(out, "shell-play.raw")))
        found = len(live_audio.onsets(env))
        got = tail_ms(env) if found else 0
        print("zkt --play /Psynth: %d onsets, last note rings %d ms (the render's %d ms)" % (found, got, want))
        if found == 0:
            problem = "nothing sounds"
        elif got < want * 0.9:
            problem = "the last note rings %d ms, the render's %d ms: zkt ended before it rang out" % (got, want)
        else:
            return 0
        print("attempt %d: %s" % (attempt + 1, problem))
    print("shell play: " + problem, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
