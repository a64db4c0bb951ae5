// The memory sink: the tests' wire, every byte kept with the interrupt it went out in.

#include <vector>

#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

std::vector<WireByte> captured;

} // namespace

// What was captured stays readable after the close, until cleared.
bool memory_open(const WireSetup&, std::string*) {
    return true;
}

void memory_put(const WireByte& b) {
    captured.push_back(b);
}

size_t memory_captured(const WireByte** list) {
    *list = captured.data();
    return captured.size();
}

void memory_clear() {
    captured.clear();
}
