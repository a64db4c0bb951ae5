#pragma once
// Libraries loaded when first used (dlopen of their soname), so that what never uses one never maps
// it and a system without it runs everything else. Each is reached through one table of its
// functions, filled by their own names.

#include <dlfcn.h>

// The library's table, filled on the first call (any thread): the library opened for the life of the
// process (threads of its own may run its code), then each member looked up by fill; nullptr when
// the library is not installed or fill finds a function missing, every later call too.
template <typename Table> const Table* dynlib_load(const char* soname, bool (*fill)(void* lib, Table* table)) {
    static Table table;
    static const bool loaded = [&] {
        void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        return lib && fill(lib, &table);
    }();
    return loaded ? &table : nullptr;
}

// Looks the function up into member, by its name; false when the library has no such function.
template <typename Function> bool dynlib_symbol(void* lib, const char* name, Function* member) {
    *member = reinterpret_cast<Function>(dlsym(lib, name));
    return *member != nullptr;
}

// A line of a table's fill: the member named name, looked up in lib into *table.
#define DYNLIB_LOOKUP(name)                                                                                \
    if (!dynlib_symbol(lib, #name, &table->name)) return false;
