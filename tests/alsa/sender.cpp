// A keyboard player for the guest step: listens to zkt's output for the count-in's clicks and plays
// a known take into zkt's input, each note scheduled on its own queue at the song time it belongs to.
//
//   zkt_alsa_sender <client name> <notes file> [quit-after <n>]
//
// Its one port takes zkt's output (subscribe zkt's output to it, /P) and sends to whoever subscribes
// to it (zkt's input, /N). Each event arriving is stamped with the real time of its own queue. The
// first three clicks of the count-in (note-ons of key 37 on channel 10, one beat apart) give the
// count-in's start, robustly against one of them being late: the median of the three. The song's
// start is a measure (four beats) after it. The notes file has a first line "<beat ns>" and then one
// line per note: "<on ns> <off ns> <key> <velocity>", from the song's start. Once its port exists it
// writes "<client>:<port>" to <notes file>.addr; when the last note-off has gone out (or, with
// quit-after, when the n-th note-on has, the rest unsent and the n-th note still held) it writes
// <notes file>.done and ends, closing its port.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Note {
    long long on, off;
    int key, vel;
};

int fail(const char* what, int err) {
    std::fprintf(stderr, "zkt_alsa_sender: %s: %s\n", what, snd_strerror(err));
    return 1;
}

bool write_file(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    return std::fclose(f) == 0 && std::rename(temp.c_str(), path.c_str()) == 0;
}

snd_seq_real_time_t real_time(long long ns) {
    snd_seq_real_time_t t;
    t.tv_sec = static_cast<unsigned>(ns / 1000000000);
    t.tv_nsec = static_cast<unsigned>(ns % 1000000000);
    return t;
}

long long queue_now(snd_seq_t* seq, int queue) {
    snd_seq_queue_status_t* st;
    snd_seq_queue_status_alloca(&st);
    snd_seq_get_queue_status(seq, queue, st);
    const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(st);
    return static_cast<long long>(t->tv_sec) * 1000000000 + t->tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zkt_alsa_sender <client name> <notes file> [quit-after <n>]\n");
        return 2;
    }
    const std::string notes_path = argv[2];
    const size_t quit_after = argc > 4 && std::string(argv[3]) == "quit-after" ? std::stoul(argv[4]) : 0;
    FILE* f = std::fopen(notes_path.c_str(), "r");
    if (!f) return fail("cannot read the notes", -errno);
    long long beat = 0;
    std::vector<Note> notes;
    if (std::fscanf(f, "%lld", &beat) != 1) return fail("no beat in the notes", -EINVAL);
    for (Note n; std::fscanf(f, "%lld %lld %d %d", &n.on, &n.off, &n.key, &n.vel) == 4;)
        notes.push_back(n);
    std::fclose(f);

    snd_seq_t* seq;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) return fail("cannot open the sequencer", err);
    snd_seq_set_client_name(seq, argv[1]);
    const int queue = snd_seq_alloc_queue(seq);
    if (queue < 0) return fail("cannot allocate a queue", queue);
    if ((err = snd_seq_start_queue(seq, queue, nullptr)) < 0 || (err = snd_seq_drain_output(seq)) < 0)
        return fail("cannot start the queue", err);
    snd_seq_port_info_t* pi;
    snd_seq_port_info_alloca(&pi);
    snd_seq_port_info_set_name(pi, "keys");
    snd_seq_port_info_set_capability(pi, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE |
                                             SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    snd_seq_port_info_set_type(pi, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_timestamping(pi, 1);
    snd_seq_port_info_set_timestamp_real(pi, 1);
    snd_seq_port_info_set_timestamp_queue(pi, queue);
    if ((err = snd_seq_create_port(seq, pi)) < 0) return fail("cannot create the port", err);
    const int port = snd_seq_port_info_get_port(pi);
    if (!write_file(notes_path + ".addr", std::to_string(snd_seq_client_id(seq)) + ":" + std::to_string(port) + "\n"))
        return fail("cannot write the address file", -errno);

    // The count-in's clicks.
    std::vector<long long> clicks;
    while (clicks.size() < 3) {
        snd_seq_event_t* ev = nullptr;
        if (snd_seq_event_input(seq, &ev) < 0 || !ev) continue;
        if (ev->type == SND_SEQ_EVENT_NOTEON && ev->data.note.channel == 9 && ev->data.note.note == 37 &&
            ev->data.note.velocity != 0)
            clicks.push_back(static_cast<long long>(ev->time.time.tv_sec) * 1000000000 + ev->time.time.tv_nsec);
    }
    std::vector<long long> starts;
    for (size_t i = 0; i < clicks.size(); ++i)
        starts.push_back(clicks[i] - static_cast<long long>(i) * beat);
    std::sort(starts.begin(), starts.end());
    const long long song_start = starts[1] + 4 * beat;
    snd_seq_nonblock(seq, 1); // from now on what zkt sends is only read away, so that it never backs up

    // Every note at its time; with quit-after, the notes after the n-th are not sent, nor its note-off.
    struct Timed {
        long long at;
        int key, vel;
    };
    std::vector<Timed> events;
    for (size_t i = 0; i < notes.size() && (quit_after == 0 || i < quit_after); ++i) {
        events.push_back({song_start + notes[i].on, notes[i].key, notes[i].vel});
        if (quit_after == 0 || i + 1 < quit_after) events.push_back({song_start + notes[i].off, notes[i].key, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    long long last = song_start;
    for (const Timed& t : events) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        const snd_seq_real_time_t rt = real_time(t.at);
        snd_seq_ev_schedule_real(&ev, queue, 0, &rt);
        if (t.vel)
            snd_seq_ev_set_noteon(&ev, 0, t.key, t.vel);
        else
            snd_seq_ev_set_noteoff(&ev, 0, t.key, 64);
        if ((err = snd_seq_event_output(seq, &ev)) < 0) return fail("cannot send", err);
        last = std::max(last, t.at);
    }
    if ((err = snd_seq_drain_output(seq)) < 0) return fail("cannot send", err);
    // Until the last has gone out.
    for (long long now = queue_now(seq, queue); now < last + 100000000; now = queue_now(seq, queue)) {
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(seq, &ev) >= 0 && ev) {
        }
        timespec ts = {0, 20000000};
        nanosleep(&ts, nullptr);
    }
    if (!write_file(notes_path + ".done", "done\n")) return fail("cannot write the done file", -errno);
    snd_seq_close(seq);
    return 0;
}
