#include "store/editlist.h"

#include <cstring>
#include <vector>

#include "dos/heap.h"
#include "screen/screen.h"

uint32_t el_free_count;
uint32_t el_head;

namespace {

uint32_t pool_cells; // cells the pool holds, 0 when there is none
uint32_t pool_epoch; // heap epoch the pool belongs to
// Chunk k holds cells k * EL_CHUNK_CELLS on. Never destroyed: the heap's blocks outlive static
// destruction as the heap does.
std::vector<uint8_t*>& chunks = *new std::vector<uint8_t*>;

// Cell layout: prev 0-3, next 4-7, delta 8-11, status 12, then data1 13, data2 14, gate 15-18 for a
// short event, or the length 13-16 (big-endian, so its two low bytes are data1 and data2 as an Event
// carries them) and the data handle 17-20 for a long one.
uint8_t* cell(uint32_t c) {
    return chunks[c / EL_CHUNK_CELLS] + (c % EL_CHUNK_CELLS) * EL_CELL_SIZE;
}

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

void set_prev(uint32_t c, uint32_t prev) {
    put32(cell(c), prev);
}
void set_next(uint32_t c, uint32_t next) {
    put32(cell(c) + 4, next);
}

// Cells a new chunk can have without going into the reserve.
uint32_t chunk_room() {
    const uint32_t free = heap_coreleft();
    const uint32_t cells = free < EL_RESERVE ? 0 : (free - EL_RESERVE) / EL_CELL_SIZE;
    return cells < EL_CHUNK_CELLS ? cells : EL_CHUNK_CELLS;
}

// Takes one more chunk of at least min_cells cells and puts its cells first on the free list, in
// ascending order; false when the heap cannot give it or the cell numbers are used up.
bool grow(uint32_t min_cells) {
    const uint32_t n = chunk_room();
    if (n < min_cells || chunks.size() >= UINT32_MAX / EL_CHUNK_CELLS) return false;
    uint8_t* block = heap_alloc(n * EL_CELL_SIZE);
    if (!block) return false;
    const uint32_t base = static_cast<uint32_t>(chunks.size()) * EL_CHUNK_CELLS;
    chunks.push_back(block);
    // The anchor of the first chunk is cell 0 itself and no member of the free list.
    const uint32_t first = base == 0 ? 1 : base;
    const uint32_t end = base + n;
    const uint32_t old_first = base == 0 ? 0 : el_next(0);
    if (base == 0) set_prev(0, 0);
    for (uint32_t i = first; i < end; ++i) {
        set_prev(i, i == first ? 0 : i - 1);
        set_next(i, i + 1 < end ? i + 1 : old_first);
    }
    if (old_first != 0) set_prev(old_first, end - 1);
    set_next(0, first < end ? first : old_first);
    pool_cells += n;
    el_free_count += end - first;
    return true;
}

// Takes ev's own data block for a long event; false when the heap cannot give it.
bool take_data(Event* ev) {
    if (!el_is_long(ev->status)) return true;
    if (ev->length == 0) {
        ev->data = nullptr;
        return true;
    }
    if (heap_coreleft() < EL_DATA_RESERVE) return false;
    uint8_t* block = heap_alloc(ev->length);
    if (!block) return false;
    if (ev->data) std::memcpy(block, ev->data, ev->length);
    ev->data = block;
    return true;
}

// The list's first event after the head; 0 for an empty list or without a pool.
uint32_t first_cell() {
    return pool_cells && el_head ? get32(cell(el_head) + 4) : 0;
}

} // namespace

uint32_t el_prev(uint32_t c) {
    return get32(cell(c));
}

uint32_t el_next(uint32_t c) {
    return get32(cell(c) + 4);
}

uint32_t el_delta(uint32_t c) {
    return pool_cells ? get32(cell(c) + 8) : 0;
}

uint32_t el_time_of(uint32_t c) {
    uint32_t sum = 0;
    for (uint32_t at = first_cell(); at != 0; at = el_next(at)) {
        sum += el_delta(at);
        if (at == c) return sum;
    }
    return 0;
}

uint32_t el_find_time(uint32_t time) {
    uint32_t sum = 0;
    for (uint32_t c = first_cell(); c != 0; c = el_next(c)) {
        sum += el_delta(c);
        if (sum >= time) return c;
    }
    return 0;
}

void el_init() {
    if (pool_cells != 0 && pool_epoch == heap_epoch()) return;
    // A new heap has released the old chunks already.
    chunks.clear();
    pool_cells = 0;
    el_free_count = 0;
    el_head = 0;
    pool_epoch = heap_epoch();
    // Below two cells there is no room for the list head next to the free-list anchor.
    if (!grow(2)) {
        chunks.clear();
        pool_cells = 0;
        el_free_count = 0;
        con_puts("Memory Error !!!!\n");
        return;
    }
    Event head{};
    el_head = el_insert(&head);
}

uint32_t el_pool_cells() { return pool_cells; }

uint32_t el_room() {
    if (pool_cells == 0) return 0;
    const uint32_t free = heap_coreleft();
    const uint32_t more = free < EL_RESERVE ? 0 : (free - EL_RESERVE) / EL_CELL_SIZE;
    return more > UINT32_MAX - el_free_count ? UINT32_MAX : el_free_count + more;
}

uint32_t el_insert(Event* ev) {
    if (pool_cells == 0) return 0;
    uint8_t* const caller_data = ev->data;
    if (!take_data(ev)) return 0;
    if (el_next(0) == 0 && !grow(1)) {
        if (el_is_long(ev->status) && ev->data) heap_free(ev->data);
        ev->data = caller_data;
        return 0;
    }
    const uint32_t c = el_next(0);
    const uint32_t after = el_next(c);
    set_next(0, after);
    if (after != 0) set_prev(after, 0);
    --el_free_count;
    el_pack(c, ev);
    if (ev->prev) set_next(ev->prev, c);
    if (ev->next) set_prev(ev->next, c);
    return c;
}

void el_pack(uint32_t c, const Event* ev) {
    if (pool_cells == 0) return;
    uint8_t* p = cell(c);
    put32(p, ev->prev);
    put32(p + 4, ev->next);
    put32(p + 8, ev->delta);
    p[12] = ev->status;
    if (el_is_long(ev->status)) {
        p[13] = static_cast<uint8_t>(ev->length >> 24);
        p[14] = static_cast<uint8_t>(ev->length >> 16);
        p[15] = static_cast<uint8_t>(ev->length >> 8);
        p[16] = static_cast<uint8_t>(ev->length);
        put32(p + 17, heap_handle(ev->data));
    } else {
        p[13] = ev->data1;
        p[14] = ev->data2;
        put32(p + 15, ev->gate);
    }
}

void el_unpack(uint32_t c, Event* ev) {
    if (pool_cells == 0) return;
    const uint8_t* p = cell(c);
    ev->prev = get32(p);
    ev->next = get32(p + 4);
    ev->delta = get32(p + 8);
    ev->status = p[12];
    if (el_is_long(ev->status)) {
        ev->length = uint32_t{p[13]} << 24 | uint32_t{p[14]} << 16 | uint32_t{p[15]} << 8 | p[16];
        ev->data1 = p[15];
        ev->data2 = p[16];
        ev->data = heap_ptr(get32(p + 17));
    } else {
        ev->data1 = p[13];
        ev->data2 = p[14];
        ev->gate = get32(p + 15);
    }
}

uint32_t el_copy(uint32_t c, uint32_t prev, uint32_t next) {
    Event ev{};
    el_unpack(c, &ev);
    ev.prev = prev;
    ev.next = next;
    return el_insert(&ev);
}

void el_free(uint32_t c, int unlink) {
    if (pool_cells == 0 || c == 0) return;
    Event ev{};
    el_unpack(c, &ev);
    // A cell without a previous one is no list member: unlinking it would overwrite the free-list anchor.
    if (unlink && ev.prev) {
        set_next(ev.prev, ev.next);
        set_prev(ev.next, ev.prev);
    }
    const uint32_t first_free = el_next(0);
    ev.next = first_free;
    ev.prev = 0;
    set_prev(first_free, c);
    set_next(0, c);
    if (el_is_long(ev.status) && ev.data) heap_free(ev.data);
    ev.status = 0;
    ev.delta = 0;
    ev.length = 0;
    ev.data = nullptr;
    el_pack(c, &ev);
    ++el_free_count;
}

void el_clear() {
    if (pool_cells == 0 || el_head == 0) return;
    uint32_t c = el_next(el_head);
    while (c != 0) {
        const uint32_t next = el_next(c);
        el_free(c, 0);
        c = next;
    }
    set_next(el_head, 0);
}
