// The built-in synth as a wire sink: live (/Psynth, or chosen by the wire), or rendering a WAV file
// (/O<file>.wav). /Psynth:<file.sf2> names the SoundFont for both.

#include <cctype>

#include "midi/platform/synth.h"
#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

// The SoundFont /P names, nullptr for the system's.
const char* soundfont_of(const std::string& port) {
    return synth_sink_named(port) && port.size() > 6 ? port.c_str() + 6 : nullptr;
}

bool open_synth(const char* soundfont, const char* wav_path, std::string* error) {
    if (synth_open(soundfont, wav_path, error) == 0) return true;
    *error = "built-in synth: " + *error;
    return false;
}

} // namespace

bool synth_sink_named(const std::string& port) {
    return port == "synth" || port.rfind("synth:", 0) == 0;
}

bool synth_sink_wav_path(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

bool synth_sink_open_live(const WireSetup& setup, std::string* error) {
    return open_synth(soundfont_of(setup.port), nullptr, error);
}

bool synth_sink_open_wav(const WireSetup& setup, std::string* error) {
    return open_synth(soundfont_of(setup.port), setup.out_path.c_str(), error);
}

void synth_sink_put(const WireByte& b) {
    synth_put(b.b, b.due_ns, b.clocked);
}

bool synth_sink_take_failure(std::string* why) {
    if (!synth_take_failure(why)) return false;
    *why = "built-in synth: " + *why;
    return true;
}
