#pragma once
// Standard MIDI Files in and out. Loading copies format-1 and format-2 tracks byte for byte and splits
// a format-0 track into a meta track, a SysEx track and one track per MIDI channel; saving writes the
// track buffers out unchanged. Every operation also works on a memory image, for tests and the fuzzer.
// Nothing is read past the end of the data, and no block is allocated for a length the data cannot hold.
#include <cstddef>
#include <cstdint>

#include "dos/file.h"
#include "dos/path.h"

// Load results, shared with the savers.
constexpr int SMF_OK = 0;
constexpr int SMF_NOT_FOUND = 1; // saving: the file cannot be created
constexpr int SMF_IRREGULAR = 2;
constexpr int SMF_NO_MEMORY = 3;
constexpr int SMF_IO_ERROR = 4; // saving: a chunk header could not be written
constexpr int SMF_OVERFLOW = 5; // saving: a track byte could not be written

// Byte source of the loader: an open file or a memory image. A file is read in large blocks, the block
// read last at mem; a memory image is one block. The end of the data reads as FFh and sets eof; pos
// never passes size.
struct SmfIn {
    DosFile* file;      // null for a memory image
    const uint8_t* mem; // the memory image, or the file's block read last
    uint32_t size;      // bytes of the source
    uint32_t pos;       // bytes consumed
    uint32_t base;      // source position of mem[0]
    uint32_t avail;     // bytes at mem
    uint32_t file_pos;  // where the file's next read starts
    uint32_t fill;      // bytes the file's next block read takes
    uint8_t eof;        // set once a read met the end of the data
};

// Byte sink of the savers: a created file or a memory buffer of cap bytes.
struct SmfOut {
    DosFile* file; // null for a memory buffer
    uint8_t* mem;
    uint32_t cap;
    uint32_t len; // bytes written
};

// Message of a load result: "OK", "file not found", "irregular format", "out of memory",
// "file I/O error", "file overflow"; "" for another value.
const char* smf_result_text(int result);

// Sets in up over a memory image of size bytes.
void smf_in_mem(SmfIn* in, const uint8_t* data, uint32_t size);

// Big-endian 16- and 32-bit numbers; bytes past the end read as FFh (eof set).
uint16_t smf_get16(SmfIn* in);
uint32_t smf_get32(SmfIn* in);

// Variable-length quantity (32-bit, the high bits of an overlong one dropped); stops at the end of the
// data with eof set.
uint32_t smf_get_vlq(SmfIn* in);

// Skips chunks until one with the four-character id; returns its length, 0 when none is found before
// the end of the data, a chunk id holds FFh, or the chunk has length 0.
uint32_t smf_find_chunk(SmfIn* in, const char* id);

// Skips a 128-byte Macintosh header when the first byte is not "M" ("MAC OS HEADER" on the console).
// Returns 1 ready, 0 when the data end first.
int smf_skip_mac(SmfIn* in);

// The format field of the file last loaded: 0 for a format-0 file, which the song holds split into
// format 1.
extern uint16_t smf_file_format;

// Loads a song from the source into the store (the SMF of a RIFF MIDI file too); prints the loader's lines.
// Returns a load result. A failure before the header leaves the song as it was; a format-0 file that fails
// after it leaves an empty format-1 song; a format-1 or 2 file keeps the tracks loaded before the failure.
// Once the header has been read the song is the file's, whole or in part, and counts as unchanged
// (song_changed).
int smf_load_from(SmfIn* in);

// Prints "File Name:<path>", then loads the file into the store. Returns a load result; on success the
// song header, the store, the track channel table and the measure map describe the new song.
int smf_load(const char* path);

// smf_load, then prints the result's message when it is not 0.
int smf_load_msg(const char* path);

// Non-zero when the song in memory lost tracks at its load (a failure after
// the header) and path names the file it was loaded from, in whatever spelling: saving onto it would
// lose those tracks for good.
// Every load that reads a header sets the mark anew; smf_save onto that file ends it.
int smf_cut_short(const char* path);

// Ends the mark of smf_cut_short: the song's file holds no more than the song.
void smf_cut_short_end();

// Non-zero when the song was loaded from a RIFF MIDI file (RMID: the SMF in the "data" chunk of a RIFF
// file, which every load and track load reads) and the mark was not ended since: saving writes a plain
// SMF, which the user is told once. Every load that reads a header sets the mark anew.
int smf_from_riff();

// Ends the mark of smf_from_riff.
void smf_from_riff_end();

// smf_load_from a memory image (no file-name line). The memory forms here serve the tests, the
// benchmarks and the fuzz targets; the program reads and writes files.
int smf_load_mem(const uint8_t* data, uint32_t size);

// Replaces track trk with the single track of a format-0 source; prints nothing. When another track of
// the song holds data and the file's division differs from the song's, the new track's times are
// rescaled to the song's division (each absolute time rounded to the nearest tick; a division of 0
// cannot be rescaled and makes the file irregular); otherwise the track's bytes are the file's and the
// song takes over the file's division. The new bytes are built in the staging block first, so the
// store needs room for them beside the track's old ones. Returns a load result; *file_division (may be
// null) gets the file's division on success. On a failure the song is as it was: division, tracks,
// channel table and measure map.
// which: the number (1 up) of the file's track to take, 1 for a format-0 file; a format-1 or 2 file's
// track is taken the same way.
int smf_load_track_from(SmfIn* in, uint16_t trk, uint16_t which, uint16_t* file_division);

// smf_load_track_from a file (1 when it cannot be opened).
int smf_load_track(const char* path, uint16_t trk, uint16_t which, uint16_t* file_division);

// smf_load_track_from a memory image (tests and fuzz targets).
int smf_load_track_mem(const uint8_t* data, uint32_t size, uint16_t trk, uint16_t which,
                       uint16_t* file_division);

// One track of a file as TRACK LOAD lists it.
struct SmfTrackInfo {
    uint16_t number; // 1 up, in file order
    uint8_t channel; // of its first channel message, 1-16; 0 when it has none
    uint32_t events; // events up to its end of track
    char name[41];   // its first sequence name (else its first text), Shift-JIS as in the file
};

// Lists up to max tracks of a file, in order, into out (*count of them) with its format. Returns 0,
// 1 (cannot be opened) or 2 (no header, or not one track). Reads nothing into the song.
int smf_list_tracks(const char* path, SmfTrackInfo* out, uint16_t max, uint16_t* count, uint16_t* format);

// Writes value most significant byte first; 0, or 1 when a byte could not be written.
int smf_put16(SmfOut* out, uint16_t value);
int smf_put32(SmfOut* out, uint32_t value);

// Writes a chunk header: the four id characters and the length; 0 or 1.
int smf_put_chunk(SmfOut* out, const char* id, uint32_t length);

// Writes the song: "MThd" from the song header, one "MTrk" per track 1..ntrks with its buffer's bytes;
// prints the saver's lines. Returns 0, 4 (a chunk header failed) or 5 (a track byte failed).
int smf_save_to(SmfOut* out);

// Writes one track as a single-track format-0 file with the song's division, printing nothing.
// Returns 0, 4 or 5.
int smf_save_track_to(SmfOut* out, uint16_t trk);

// Prints "File Name:<path>" and saves the song to the file. The file is replaced only when every byte
// was written; on a failure the old file stays as it was. Returns 0, 1 (cannot be created), 4 or 5.
// A song saved whole counts as unchanged (song_changed).
int smf_save(const char* path);

// Writes the song as a format-0 file: all tracks merged into one, each event at its absolute time (the
// events of one time in ascending track number, within a track in file order), one end of track at
// the time the last track ends; what the loader's split of a format-0 file undoes. Prints nothing.
// Returns 0, 4 or 5.
int smf_save_merged_to(SmfOut* out);

// smf_save_merged_to a file, replacing it only when every byte was written. Results as smf_save; the
// song's saved state is not changed (the file is not the song's own form).
int smf_save_merged(const char* path);

// Saves track trk as a format-0 file, replacing it only when every byte was written. Same results.
int smf_save_track(const char* path, uint16_t trk);

// The rescue file of a song that is about to be lost (the program ends on a signal): writes the song,
// printing nothing, to a new file beside path named after it, NAME-SAVE.MID, else NAME-SAVE1.MID,
// NAME-SAVE2.MID ..., never replacing a file; in the current directory when path's directory takes no
// file. The file's path goes into name (size bytes). Returns 0 or a save result.
int smf_save_rescue(const char* path, char* name, size_t size);

// The file the song in memory was loaded from (also in part: a load that failed after the header) or
// last saved to as a whole; set at start-up to the name the song was given. A load that fails before
// the song is replaced, TRACK LOAD and TRACK SAVE leave it. Where the rescue file goes and the name
// Save offers.
const char* smf_song_path();
// Sets it (a path too long for it leaves it as it was); split: the song was split from a format-0 file
// there and was not saved since.
void smf_set_song_path(const char* path, bool split);
// Non-zero when the song was split from the format-0 file of smf_song_path.
int smf_song_split();

// Splits a song's path into parts whose name is the song's stem: "NONAME" for a path that names no file
// (a directory given at start-up). 0, or -1 when the path cannot be split.
int smf_song_stem(const char* path, DosPathParts* parts);

// Bytes smf_save_to writes for the song in the store (tests, benchmarks and fuzz targets).
uint32_t smf_save_size();

// smf_save_to a memory buffer of cap bytes; *len gets the bytes written. 5 when they do not fit
// (tests, benchmarks and fuzz targets).
int smf_save_mem(uint8_t* buf, uint32_t cap, uint32_t* len);

// Prints "File Name:" and path on the console, the path in Shift-JIS as the screen shows names.
void smf_print_file_name(const char* path);
