/*
 * Turns one list of function names into a struct of typed function pointers, and wraps the
 * library's opaque records in buffers that free themselves. The list is expanded here to declare
 * the members and again in asound.cpp to look each one up, so the two cannot drift apart.
 * asound_lib() does the loading and is the call whose result must be tested; asound() dereferences
 * that result unchecked, so it may run only after asound_lib() has returned a table. An
 * AsoundRecord takes its size from a _sizeof member of the same table, so it too needs the library
 * loaded first. The table is filled once and handed out as const, which lets the reader thread and
 * the opening thread share it without a lock.
 */
#pragma once
// libasound, loaded when an ALSA sink first opens (dlopen of its soname), so the screen, the command
// line and a play into a file or the built-in synth never map it. Its header still gives the types;
// every function of it that zkt calls is a member of one table.

#include <alsa/asoundlib.h>

#include <cstddef>
#include <vector>

// Each function of the library that zkt calls.
#define ASOUND_FUNCTIONS(X)                                                                                \
    X(snd_strerror)                                                                                         \
    X(snd_lib_error_set_handler)                                                                            \
    X(snd_card_next)                                                                                        \
    X(snd_ctl_open)                                                                                         \
    X(snd_ctl_close)                                                                                        \
    X(snd_ctl_rawmidi_next_device)                                                                          \
    X(snd_ctl_rawmidi_info)                                                                                 \
    X(snd_rawmidi_info_sizeof)                                                                              \
    X(snd_rawmidi_info_set_device)                                                                          \
    X(snd_rawmidi_info_set_subdevice)                                                                       \
    X(snd_rawmidi_info_set_stream)                                                                          \
    X(snd_rawmidi_open)                                                                                     \
    X(snd_rawmidi_close)                                                                                    \
    X(snd_rawmidi_drain)                                                                                    \
    X(snd_rawmidi_drop)                                                                                     \
    X(snd_rawmidi_write)                                                                                    \
    X(snd_rawmidi_poll_descriptors_count)                                                                   \
    X(snd_rawmidi_poll_descriptors)                                                                         \
    X(snd_rawmidi_poll_descriptors_revents)                                                                 \
    X(snd_midi_event_new)                                                                                   \
    X(snd_midi_event_free)                                                                                  \
    X(snd_midi_event_encode_byte)                                                                           \
    X(snd_seq_open)                                                                                         \
    X(snd_seq_close)                                                                                        \
    X(snd_seq_client_id)                                                                                    \
    X(snd_seq_set_client_name)                                                                              \
    X(snd_seq_set_client_pool_output)                                                                       \
    X(snd_seq_create_simple_port)                                                                           \
    X(snd_seq_connect_from)                                                                                 \
    X(snd_seq_connect_to)                                                                                   \
    X(snd_seq_parse_address)                                                                                \
    X(snd_seq_poll_descriptors)                                                                             \
    X(snd_seq_event_input)                                                                                  \
    X(snd_seq_event_output_direct)                                                                          \
    X(snd_seq_drain_output)                                                                                 \
    X(snd_seq_drop_output)                                                                                  \
    X(snd_seq_alloc_named_queue)                                                                            \
    X(snd_seq_free_queue)                                                                                   \
    X(snd_seq_control_queue)                                                                                \
    X(snd_seq_queue_status_sizeof)                                                                          \
    X(snd_seq_get_queue_status)                                                                             \
    X(snd_seq_queue_status_get_real_time)                                                                   \
    X(snd_seq_remove_events_sizeof)                                                                         \
    X(snd_seq_remove_events_set_condition)                                                                  \
    X(snd_seq_remove_events_set_queue)                                                                      \
    X(snd_seq_remove_events)                                                                                \
    X(snd_seq_client_info_sizeof)                                                                           \
    X(snd_seq_client_info_set_client)                                                                       \
    X(snd_seq_client_info_get_client)                                                                       \
    X(snd_seq_client_info_get_name)                                                                         \
    X(snd_seq_client_info_get_type)                                                                         \
    X(snd_seq_query_next_client)                                                                            \
    X(snd_seq_get_any_client_info)                                                                          \
    X(snd_seq_port_info_sizeof)                                                                             \
    X(snd_seq_port_info_set_client)                                                                         \
    X(snd_seq_port_info_set_port)                                                                           \
    X(snd_seq_port_info_get_port)                                                                           \
    X(snd_seq_port_info_get_type)                                                                           \
    X(snd_seq_port_info_get_capability)                                                                     \
    X(snd_seq_query_next_port)                                                                              \
    X(snd_seq_get_any_port_info)                                                                            \
    X(snd_midi_event_decode)                                                                                \
    X(snd_midi_event_no_status)                                                                             \
    X(snd_midi_event_reset_decode)                                                                          \
    X(snd_rawmidi_read)                                                                                     \
    X(snd_seq_create_port)                                                                                  \
    X(snd_seq_port_info_set_capability)                                                                     \
    X(snd_seq_port_info_set_name)                                                                           \
    X(snd_seq_port_info_set_timestamp_queue)                                                                \
    X(snd_seq_port_info_set_timestamp_real)                                                                 \
    X(snd_seq_port_info_set_timestamping)                                                                   \
    X(snd_seq_port_info_set_type)                                                                           \
    X(snd_seq_query_port_subscribers)                                                                       \
    X(snd_seq_query_subscribe_get_addr)                                                                     \
    X(snd_seq_query_subscribe_get_index)                                                                    \
    X(snd_seq_query_subscribe_set_index)                                                                    \
    X(snd_seq_query_subscribe_set_root)                                                                     \
    X(snd_seq_query_subscribe_set_type)                                                                     \
    X(snd_seq_query_subscribe_sizeof)                                                                       \
    X(snd_seq_set_client_pool_input)

// The library's functions, by their own names.
struct AsoundLib {
// Makes a pointer member with exactly the type the header declares, so a call through the table is
// checked like a direct one: snd_seq_close becomes a member snd_seq_close of type int
// (*)(snd_seq_t*). The leading :: is needed because the member has the function's own name and
// would otherwise be confused with it inside the struct. The operand of decltype is not evaluated,
// so naming the function here does not make the program link against the library. Only real
// functions fit; a header macro such as snd_seq_ev_is_variable has no address and is used
// directly.
#define ASOUND_MEMBER(name) decltype(&::name) name;
    // Expands to one member per entry of the list, in list order. A function added to the list
    // gets its member here and its lookup in fill() with no other edit, but it also becomes a
    // requirement: fill() stops at the first name dlsym cannot find, and asound_lib() then returns
    // nullptr for the whole table, even to callers that never use that function. The members need
    // no initialisers because the table is a static inside dynlib_load, zeroed before fill()
    // writes to it.
    ASOUND_FUNCTIONS(ASOUND_MEMBER)
#undef ASOUND_MEMBER
};

// The library, loaded on the first call (any thread); nullptr when it is not installed or lacks one
// of the functions, every later call too.
const AsoundLib* asound_lib();
// The same table, for code that runs only once asound_lib() gave it (an open ALSA sink).
const AsoundLib& asound();

// One of the library's opaque records, zeroed, for the scope it is declared in: what the header's
// _alloca macros give, sized by the loaded library's own _sizeof.
template <typename T> class AsoundRecord {
  public:
    // Takes the table's _sizeof function itself, not a number, and calls it once; T is incomplete
    // in the library's header, so sizeof(T) would not compile. The function must belong to the
    // same record type as T, which the compiler cannot check because every _sizeof has the same
    // signature. The parentheses in bytes(size_of()) matter: they ask for that many zero bytes,
    // while braces would select the initializer list and ask for a single element. The zeros
    // matter too, since create_port() sets only some fields of its port record and leaves the
    // others at 0.
    explicit AsoundRecord(size_t (*size_of)()) : bytes(size_of()) {}
    // Implicit on purpose, so that a record can be passed straight to a library call that takes a
    // T*. Each conversion gives the same address, because the buffer is not resized after
    // construction, so what one call stores the next one finds: subscribe_all() sets client -1 in
    // ci, and every snd_seq_query_next_client then moves on from the client the last one left
    // there. The pointer is valid only while the record lives and must not be kept beyond its
    // scope. A const record does not convert, as the library may write through the pointer.
    operator T*() { return reinterpret_cast<T*>(bytes.data()); }

  private:
    // The record's storage, on the heap and owned by this object, so it is released on every way
    // out of the scope, including the early return in plays_in(). That function runs once per port
    // inside the loops of subscribe_all(), and its two records are freed at the end of each call.
    // The default allocator returns memory aligned for any ordinary scalar type, which is what
    // allows these plain bytes to be used as a T. Copying an AsoundRecord copies the bytes into a
    // separate buffer, so the two do not affect each other afterwards.
    std::vector<unsigned char> bytes;
};
