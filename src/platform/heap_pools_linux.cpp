#include "platform/heap_pools.hpp"

#include <malloc.h>

namespace corvane {

void limit_heap_pools() { (void)::mallopt(M_ARENA_MAX, 2); }

// glibc trims every arena, freed pages inside a heap included, not only the main heap's top.
void release_free_heap_memory() { (void)::malloc_trim(0); }

}  // namespace corvane
