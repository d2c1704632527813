#pragma once

namespace corvane {

// The allocator gives threads pools of their own, and a pool's pages stay resident however
// little of them is in use. The shell's threads allocate little and rarely, so they share
// two pools: one process-wide call, made before any thread starts.
void limit_heap_pools();

// Hands the memory that freed allocations leave in the pools back to the system, after a
// burst of short-lived workers (the file hashing at start).
void release_free_heap_memory();

}  // namespace corvane
