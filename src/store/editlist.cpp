#include "store/editlist.h"

#include <cstring>

#include "dos/heap.h"
#include "screen/screen.h"

uint8_t* el_pool;
uint16_t el_cells;
uint16_t el_free_count;
uint16_t el_head;

namespace {

uint32_t pool_epoch; // heap epoch the pool belongs to

uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// A new pool is one free list through every cell in order. The links are written as the cells are
// first reached, a stretch at a time, so that setting up a pool of 65535 cells does not touch its
// whole megabyte at start-up: the cells from `linked` on are free and in that order, their links not
// yet written.
constexpr uint32_t LINK_AHEAD = 1024;
uint32_t linked;

// Writes the links of the cells from linked up to cell c and a stretch beyond it: each free, between
// its neighbours, the last one closing the list at cell 0.
void link_through(uint16_t c) {
    uint32_t end = uint32_t{c} + LINK_AHEAD < el_cells ? uint32_t{c} + LINK_AHEAD : el_cells;
    for (uint32_t i = linked; i < end; ++i) {
        uint8_t* p = el_pool + i * EL_CELL_SIZE;
        put16(p, static_cast<uint16_t>(i == 0 ? 0 : i - 1));
        put16(p + 2, static_cast<uint16_t>(i + 1 < el_cells ? i + 1 : 0));
    }
    if (end > linked) linked = end;
}

// Cell layout: prev 0-1, next 2-3, delta 4-7, status 8, then data1 9, data2 10, gate 11-14 for a short
// event, or length high 9, length low 10, data handle 11-14 for a long one.
uint8_t* cell(uint16_t c) {
    if (c >= linked) link_through(c);
    return el_pool + uint32_t{c} * EL_CELL_SIZE;
}

void set_prev(uint16_t c, uint16_t prev) {
    put16(cell(c), prev);
}
void set_next(uint16_t c, uint16_t next) {
    put16(cell(c) + 2, next);
}

// Every cell but the anchor is free, in order.
void start_free_list() {
    linked = 0;
    el_free_count = static_cast<uint16_t>(el_cells - 1);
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

} // namespace

uint16_t el_prev(uint16_t c) {
    return get16(cell(c));
}

uint16_t el_next(uint16_t c) {
    return get16(cell(c) + 2);
}

void el_init() {
    if (el_pool && pool_epoch == heap_epoch()) return;
    el_pool = nullptr;
    el_cells = 0;
    el_free_count = 0;
    el_head = 0;
    pool_epoch = heap_epoch();
    uint32_t free = heap_coreleft();
    // 16-bit cell numbers: the pool is clamped at 65535 cells rather than wrapped to a small count.
    uint32_t cells = free < EL_RESERVE ? 0 : (free - EL_RESERVE) / EL_CELL_SIZE;
    if (cells > EL_MAX_CELLS) cells = EL_MAX_CELLS;
    // Below two cells there is no room for the list head next to the free-list anchor.
    uint8_t* pool = cells >= 2 ? heap_alloc(cells * EL_CELL_SIZE) : nullptr;
    if (!pool) {
        con_puts("Memory Error !!!!\n");
        return;
    }
    el_pool = pool;
    el_cells = static_cast<uint16_t>(cells);
    start_free_list();
    Event head{};
    el_head = el_insert(&head);
}

uint16_t el_insert(Event* ev) {
    if (!el_pool) return 0;
    uint16_t c = el_next(0);
    if (c == 0) return 0;
    if (!take_data(ev)) return 0;
    uint16_t after = el_next(c);
    set_next(0, after);
    set_prev(after, 0);
    --el_free_count;
    el_pack(c, ev);
    if (ev->prev) set_next(ev->prev, c);
    if (ev->next) set_prev(ev->next, c);
    return c;
}

void el_pack(uint16_t c, const Event* ev) {
    if (!el_pool) return;
    uint8_t* p = cell(c);
    put16(p, ev->prev);
    put16(p + 2, ev->next);
    put32(p + 4, ev->delta);
    p[8] = ev->status;
    if (el_is_long(ev->status)) {
        p[9] = static_cast<uint8_t>(ev->length >> 8);
        p[10] = static_cast<uint8_t>(ev->length);
        put32(p + 11, heap_handle(ev->data));
    } else {
        p[9] = ev->data1;
        p[10] = ev->data2;
        put32(p + 11, ev->gate);
    }
}

void el_unpack(uint16_t c, Event* ev) {
    if (!el_pool) return;
    const uint8_t* p = cell(c);
    ev->prev = get16(p);
    ev->next = get16(p + 2);
    ev->delta = get32(p + 4);
    ev->status = p[8];
    ev->data1 = p[9];
    ev->data2 = p[10];
    if (el_is_long(ev->status)) {
        ev->length = static_cast<uint16_t>(p[9] << 8 | p[10]);
        ev->data = heap_ptr(get32(p + 11));
    } else {
        ev->gate = get32(p + 11);
    }
}

uint16_t el_copy(uint16_t c, uint16_t prev, uint16_t next) {
    Event ev{};
    el_unpack(c, &ev);
    ev.prev = prev;
    ev.next = next;
    return el_insert(&ev);
}

void el_free(uint16_t c, int unlink) {
    if (!el_pool || c == 0) return;
    Event ev{};
    el_unpack(c, &ev);
    // A cell without a previous one is no list member: unlinking it would overwrite the free-list anchor.
    if (unlink && ev.prev) {
        set_next(ev.prev, ev.next);
        set_prev(ev.next, ev.prev);
    }
    uint16_t first_free = el_next(0);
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
    if (!el_pool || el_head == 0) return;
    uint16_t c = el_next(el_head);
    while (c != 0) {
        uint16_t next = el_next(c);
        el_free(c, 0);
        c = next;
    }
    set_next(el_head, 0);
}
