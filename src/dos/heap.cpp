/*
 * Hands out malloc blocks while counting their requested sizes against a fixed capacity, and gives
 * each block a small number that can be turned back into its pointer. A map leads from pointer to
 * size and handle, a vector from handle to pointer; allocation and release update both together,
 * and a reset clears both. The state sits in one object built on first use and has no locking of
 * its own.
 */
#include "dos/heap.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

struct BlockInfo {
    uint32_t size;
    uint32_t handle;
};

// Each block is a real allocation of its own, so the sanitizers see every overrun.
struct Heap {
    uint32_t capacity = HEAP_DEFAULT_CAPACITY;
    uint32_t used = 0;
    uint32_t epoch = 1;
    bool fail_next = false;
    std::unordered_map<const void*, BlockInfo> blocks;
    std::vector<uint8_t*> handles{nullptr}; // handle -> block; entry 0 stays null
    std::vector<uint32_t> free_handles;
};

Heap& heap() {
    static Heap h;
    return h;
}

// Reuses the most recently released handle before growing the table: with blocks 1 to 3 live,
// freeing 2 makes the next allocation 2 again. A handle kept past its block's release may
// therefore name a different block.
uint32_t take_handle(Heap& h, uint8_t* block) {
    if (!h.free_handles.empty()) {
        uint32_t handle = h.free_handles.back();
        h.free_handles.pop_back();
        h.handles[handle] = block;
        return handle;
    }
    h.handles.push_back(block);
    return static_cast<uint32_t>(h.handles.size() - 1);
}

} // namespace

void heap_reset(uint32_t capacity) {
    Heap& h = heap();
    for (auto& [block, info] : h.blocks)
        std::free(const_cast<void*>(block));
    h.blocks.clear();
    h.handles.assign(1, nullptr);
    h.free_handles.clear();
    h.capacity = capacity;
    h.used = 0;
    h.fail_next = false;
    ++h.epoch;
}

uint32_t heap_epoch() {
    return heap().epoch;
}

uint8_t* heap_alloc(uint32_t size) {
    Heap& h = heap();
    if (h.fail_next) {
        h.fail_next = false;
        return nullptr;
    }
    // used never exceeds capacity, so this subtraction cannot wrap, whereas used + size could.
    if (size > h.capacity - h.used) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!block) return nullptr;
    h.blocks[block] = BlockInfo{size, take_handle(h, block)};
    h.used += size;
    return block;
}

void heap_free(void* block) {
    if (!block) return;
    Heap& h = heap();
    auto it = h.blocks.find(block);
    if (it == h.blocks.end()) return;
    h.used -= it->second.size;
    h.handles[it->second.handle] = nullptr;
    h.free_handles.push_back(it->second.handle);
    h.blocks.erase(it);
    std::free(block);
}

uint32_t heap_coreleft() {
    const Heap& h = heap();
    return h.capacity - h.used;
}

uint32_t heap_handle(const void* block) {
    if (!block) return 0;
    const Heap& h = heap();
    auto it = h.blocks.find(block);
    return it == h.blocks.end() ? 0 : it->second.handle;
}

uint8_t* heap_ptr(uint32_t handle) {
    const Heap& h = heap();
    return handle < h.handles.size() ? h.handles[handle] : nullptr;
}

void heap_fail_next() {
    heap().fail_next = true;
}
