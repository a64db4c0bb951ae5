#include "frame/frame.h"

#include <cstdio>

#include "version.h"

const char zkt_banner[] = "zkt V" ZKT_VERSION "  MIDI sequencer and step editor for SMF songs";

int zkt_main(int, char**) {
    std::printf("%s\n", zkt_banner);
    return 0;
}
