#pragma once
// Name tables of the event list and the track list: the 128 General MIDI tone names, the 128 controller
// names and the SysEx maker/message names.

#include <cstdint>

// Tone names of the 128 General MIDI programs, shown by the track list and the event list: the name
// of program 0-127, in General MIDI order. Five names end in a blank: the blank belongs to the name as
// shown, keep it. Every row is zero-padded to the same width, so a caller may read a fixed
// number of bytes (up to 23) of any name without running past it.
inline constexpr int ed_tone_width = 23;
inline constexpr char ed_tone_name[128][ed_tone_width] = {
    "GrandPno(Piano1)",
    "BritePno(Piano2)",
    "El.Grand(Piano3)",
    "HnkyTonk",
    "El.Piano1",
    "El.Piano2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glocken",
    "Music Box",
    "Vibes(Vibraphone)",
    "Marimba",
    "Xylophone",
    "Tubular-bel",
    "Dulcimer(Santur)",
    "DrawOrgan(Organ1)",
    "PercOrgan(Organ2)",
    "RockOrgan(Organ3)",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "TabgoAcd(Bandneon)",
    "Nylon-str.Gt",
    "Steel-str.Gt",
    "Jazz Gt.",
    "Clean Gt.",
    "Muted Gt.",
    "Overdrive Gt",
    "Distortion Gt",
    "Gt.Harmonics",
    "WoodBass(Accoutic Bs)",
    "FingeredBass",
    "PickedBass",
    "FretlessBass",
    "SlapBass1",
    "SlapBass2",
    "SynthBass1",
    "SynthBass2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Str",
    "Pizzicto Str",
    "Harp",
    "Timpani",
    "Ensmble1(Strings)",
    "Ensmble2(Slow Strings)",
    "Syn.Strings1",
    "Syn.Strings2",
    "AahChoir",
    "OohChoir",
    "SynChoir",
    "Orch Hit",
    "Trumpet",
    "Trmbone",
    "Tuba",
    "MutedTrumpet",
    "FrenchHorn",
    "BrasSect",
    "SynBras1",
    "SynBras2",
    "SprnoSax",
    "AltoSax",
    "TenorSax",
    "BaritoneSax",
    "Oboe",
    "EnglHorn",
    "Bassoon ",
    "Clarinet",
    "Piccole ",
    "Flute",
    "Recorder",
    "PanFlute",
    "Bottle",
    "Shakuhchi",
    "Whistle",
    "Ocarina",
    "SquareLd",
    "Saw Ld",
    "CaliopLd",
    "Chiff Ld",
    "Charan Ld",
    "Voice Ld",
    "Fifth Ld",
    "Bass &Ld",
    "NewAgePd(Fantasia)",
    "Warm Pd ",
    "PolySyPd",
    "Choir Pd(Space Voice)",
    "Bowed Pd",
    "Metal Pd",
    "Halo Pd ",
    "Sweep Pd",
    "Rain",
    "SoundTrk",
    "Crystal ",
    "Atmosphr",
    "Bright",
    "Goblin",
    "Echoes",
    "SciFi(Star Theme)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "koto",
    "Kalimba",
    "BagPipe",
    "Fiddle",
    "Shanai",
    "TnklBell",
    "Agogo",
    "Stl Drum",
    "Wood Blok",
    "Taiko",
    "MelodTom",
    "SynthTom",
    "RevCymble",
    "FretNoiz",
    "BrthNoiz(Fl.Keyclick)",
    "Seashore",
    "Tweet(Bird)",
    "Telphone",
    "Helicopter",
    "Applause",
    "GunShot",
};

// Controller names by controller number; an empty text means the controller has no name.
inline constexpr const char* ed_ctrl_name[128] = {
    "Bank Select MSB",        // 0
    "Moduration depth MSB",   // 1
    "Breath Cont.MSB",        // 2
    "",                       // 3
    "Foot Cont.MSB",          // 4
    "Portament Time MSB",     // 5
    "Data Entry MSB",         // 6
    "Main Volume MSB",        // 7
    "Balance Cont.MSB",       // 8
    "",                       // 9
    "Panpot MSB",             // 10
    "Expression MSB",         // 11
    "Effect Cont.1 MSB",      // 12
    "Effect Cont.2 MSB",      // 13
    "",                       // 14
    "",                       // 15
    "General Purpose #1 MSB", // 16
    "General Purpose #2 MSB", // 17
    "General Purpose #3 MSB", // 18
    "General Purpose #4 MSB", // 19
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",                       // 20-31
    "Bank Select LSB",        // 32
    "Moduration depth LSB",   // 33
    "Breath Cont.LSB",        // 34
    "",                       // 35
    "Foot Cont.LSB",          // 36
    "Portament Time LSB",     // 37
    "Data Entry LSB",         // 38
    "Main Volume LSB",        // 39
    "Balance Cont.LSB",       // 40
    "",                       // 41
    "Panpot LSB",             // 42
    "Expression LSB",         // 43
    "Effect Cont.1 LSB",      // 44
    "Effect Cont.2 LSB",      // 45
    "",                       // 46
    "",                       // 47
    "General Purpose #1 LSB", // 48
    "General Purpose #2 LSB", // 49
    "General Purpose #3 LSB", // 50
    "General Purpose #4 LSB", // 51
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",                                // 52-63
    "Hold1(Dumper)",                   // 64
    "Portament",                       // 65
    "Sostenute",                       // 66
    "Soft Pedal",                      // 67
    "Legato FootSwitch",               // 68
    "Hold2(Freez)",                    // 69
    "Sound Cont.#1(Sound Variation)",  // 70
    "Sound Cont.#2(Harmonic Content)", // 71
    "Sound Cont.#3(Release Time)",     // 72
    "Sound Cont.#4(Attack Time)",      // 73
    "Sound Cont.#5(Brightness)",       // 74
    "",
    "",
    "",
    "",
    "",                   // 75-79
    "General Purpose #5", // 80
    "General Purpose #6", // 81
    "General Purpose #7", // 82
    "General Purpose #8", // 83
    "",
    "",
    "",
    "",
    "",
    "",
    "",                // 84-90
    "External Effect", // 91
    "Tremolo Depth",   // 92
    "Chorus Depth",    // 93
    "Cereste Depth",   // 94
    "Phaser Depth",    // 95
    "Data Increment",  // 96
    "Data Decrement",  // 97
    "NRPN LSB",        // 98
    "NRPN MSB",        // 99
    "RPN LSB",         // 100
    "RPN MSB",         // 101
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",                // 102-119
    "All Sounds Off",  // 120
    "Reset All Cont.", // 121
    "Local Cont.",     // 122
    "All Notes Off",   // 123
    "Omni Off",        // 124
    "Omni On",         // 125
    "Mono Mode",       // 126
    "Poly Mode",       // 127
};

// General MIDI percussion, on channel 10: keys ED_DRUM_FIRST .. ED_DRUM_FIRST + 46, each with a short
// name for the NOTE column (at most four characters) and its full name.
struct EdDrumName {
    const char* brief;
    const char* name;
};
inline constexpr uint8_t ED_DRUM_FIRST = 35;
inline constexpr EdDrumName ed_drum_names[47] = {
    {"Kik2", "Acoustic Bass Drum"},
    {"Kick", "Bass Drum 1"},
    {"Stik", "Side Stick"},
    {"Snar", "Acoustic Snare"},
    {"Clap", "Hand Clap"},
    {"ESnr", "Electric Snare"},
    {"LFlT", "Low Floor Tom"},
    {"CHH", "Closed Hi-Hat"},
    {"HFlT", "High Floor Tom"},
    {"PHH", "Pedal Hi-Hat"},
    {"LoT", "Low Tom"},
    {"OHH", "Open Hi-Hat"},
    {"LMdT", "Low-Mid Tom"},
    {"HMdT", "Hi-Mid Tom"},
    {"Crs1", "Crash Cymbal 1"},
    {"HiT", "High Tom"},
    {"Rid1", "Ride Cymbal 1"},
    {"Chin", "Chinese Cymbal"},
    {"Bell", "Ride Bell"},
    {"Tamb", "Tambourine"},
    {"Spls", "Splash Cymbal"},
    {"Cowb", "Cowbell"},
    {"Crs2", "Crash Cymbal 2"},
    {"Vibr", "Vibraslap"},
    {"Rid2", "Ride Cymbal 2"},
    {"HBng", "Hi Bongo"},
    {"LBng", "Low Bongo"},
    {"MCng", "Mute Hi Conga"},
    {"OCng", "Open Hi Conga"},
    {"LCng", "Low Conga"},
    {"HTim", "High Timbale"},
    {"LTim", "Low Timbale"},
    {"HAgo", "High Agogo"},
    {"LAgo", "Low Agogo"},
    {"Cbsa", "Cabasa"},
    {"Mrcs", "Maracas"},
    {"SWhs", "Short Whistle"},
    {"LWhs", "Long Whistle"},
    {"SGro", "Short Guiro"},
    {"LGro", "Long Guiro"},
    {"Clav", "Claves"},
    {"HWBk", "Hi Wood Block"},
    {"LWBk", "Low Wood Block"},
    {"MCui", "Mute Cuica"},
    {"OCui", "Open Cuica"},
    {"MTri", "Mute Triangle"},
    {"OTri", "Open Triangle"},
};

// The drum of key number key on the percussion channel, null for a key without one.
constexpr const EdDrumName* ed_drum_name(uint8_t key) {
    return key >= ED_DRUM_FIRST && key < ED_DRUM_FIRST + 47 ? &ed_drum_names[key - ED_DRUM_FIRST] : nullptr;
}

// One SysEx name entry: manufacturer ID, model or sub-ID#1, command or sub-ID#2; FFh in sub1 or
// sub2 matches any byte.
struct EdSysexName {
    uint8_t id;
    uint8_t sub1;
    uint8_t sub2;
    const char* name;
};

// Sorted by id, specific entries before the wildcard of the same id, ended by {FFh, FFh, FFh}.
// Makers' names start with a blank, the universal messages' do not.
inline constexpr EdSysexName ed_sysex_names[] = {
    {0x40, 0x08, 0xFF, " KAWAI(GMega)"},
    {0x40, 0xFF, 0xFF, " KAWAI"},
    {0x41, 0x14, 0xFF, " Roland(D-50)"},
    {0x41, 0x16, 0xFF, " Roland(MT32/CM64)"},
    {0x41, 0x42, 0xFF, " Roland(GS)"},
    {0x41, 0x45, 0xFF, " Roland(SC-55)"},
    {0x41, 0x46, 0xFF, " Roland(JV-80)"},
    {0x41, 0x4D, 0xFF, " Roland(JV-30)"},
    {0x41, 0xFF, 0xFF, " Roland"},
    {0x42, 0x4D, 0xFF, " KORG(03R/W)"},
    {0x42, 0xFF, 0xFF, " KORG"},
    {0x43, 0x1B, 0xFF, " YAMAHA(TG100 SW Remote)"},
    {0x43, 0x27, 0xFF, " YAMAHA(TG100)"},
    {0x43, 0xFF, 0xFF, " YAMAHA"},
    {0x44, 0xFF, 0xFF, " CASIO"},
    {0x47, 0xFF, 0xFF, " AKAI"},
    {0x48, 0xFF, 0xFF, " JVC"},
    {0x54, 0xFF, 0xFF, " RAMSA"},
    {0x7E, 0x07, 0x01, "File Dump(Dump Header)"},
    {0x7E, 0x07, 0x02, "File Dump(Data Packet)"},
    {0x7E, 0x07, 0x03, "File Dump(Dump Request)"},
    {0x7E, 0x07, 0xFF, "File Dump"},
    {0x7E, 0x08, 0x01, "MIDI Tuning(Dump Request)"},
    {0x7E, 0x08, 0x02, "MIDI Tuning(Dump)"},
    {0x7E, 0x08, 0xFF, "MIDI Tuning"},
    {0x7E, 0x09, 0x01, "GM On"},
    {0x7E, 0x09, 0x02, "GM Off"},
    {0x7E, 0x09, 0xFF, "General MIDI Message"},
    {0x7E, 0x7B, 0xFF, "EOF"},
    {0x7E, 0xFF, 0xFF, "Universal Sysex Non-Real Time"},
    {0x7F, 0x02, 0xFF, "Midi Show Control"},
    {0x7F, 0x03, 0x01, "Notation Info.(Bar Number Message)"},
    {0x7F, 0x03, 0x02, "Notation Info.(Time Sign.[immediate])"},
    {0x7F, 0x03, 0x03, "Notation Info.(Time Sign.[delayed])"},
    {0x7F, 0x03, 0xFF, "Notation Infomation"},
    {0x7F, 0x04, 0x01, "MIDI Device Cont.(Master Volume)"},
    {0x7F, 0x04, 0x02, "MIDI Device Cont.(Master Balance)"},
    {0x7F, 0x04, 0xFF, "MIDI Device Control"},
    {0x7F, 0x06, 0xFF, "MIDI Machine Cont.(Command)"},
    {0x7F, 0x07, 0xFF, "MIDI Machine Cont.(Response)"},
    {0x7F, 0x08, 0x02, "MIDI Tuning(Single Note Tuning Change)"},
    {0x7F, 0x08, 0xFF, "MIDI Tuning"},
    {0x7F, 0xFF, 0xFF, "Universal Sysex Real Time"},
    {0xFF, 0xFF, 0xFF, ""},
};

// Name of the SysEx message whose data (after F0h) are the len bytes at d, or null when the table
// has none. Bytes beyond len are never read: a missing byte matches only a wildcard.
const char* ed_sysex_name(const uint8_t* d, uint32_t len);
