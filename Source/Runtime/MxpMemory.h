// The panel's own heap: every block the library allocates explicitly comes
// from mxp_malloc and goes back through mxp_free. While the heap is
// initialised, blocks are tracked under one lock so that shutdown can
// validate them; each block records which allocator made it.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 on success or when already initialised, else the system error code.
uint32_t MxpMemoryInit();
// Never returns null: a failed allocation ends the process with code -1.
void* mxp_malloc(size_t size);
// Null is allowed.
void mxp_free(void* block);
// Validates the heap and ends the own-heap mode.
void MxpMemoryShutdown();

// Inspection for diagnostics and tests.
bool MxpMemoryIsInitialized();
size_t MxpMemoryHeapBlocks();
// Makes the next MxpMemoryInit fail with the given system error code.
void MxpMemoryFailNextInit(uint32_t error);
