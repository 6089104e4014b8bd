// Allocation seam for tests. The test executables are linked with
// --wrap=zentrovaMemAlloc --wrap=zentrovaMemFree (the symbols behind
// memAlloc and memFree), so every allocation of the system passes
// through here: a test can make the k-th allocation fail and can see which
// blocks are still held.
#ifndef ZENTROVA_TEST_ALLOC_SEAM_H
#define ZENTROVA_TEST_ALLOC_SEAM_H

#include <cstddef>

namespace seam {

// Forget all counts and disarm. Blocks obtained before a reset are still
// released correctly but no longer counted as live.
void reset();
// Make the k-th allocation after this call fail (k >= 1); 0 disarms.
void failAt(long k);
// Make every allocation after the first `k` from now fail (k >= 0).
void failAfter(long k);
// Allocations requested since the last reset (failed ones included).
long allocations();
// Blocks obtained since the last reset and not yet released.
long live();
// Whether p is a block obtained since the last reset and still held.
bool holds(const void *p);
// The most bytes held at once since the last reset by blocks obtained since
// then, each block counted with its tail pad.
size_t peakBytes();

// RAII guard: reset on entry, disarm on exit.
struct Scope {
    Scope() { reset(); }
    ~Scope() { failAt(0); }
};

}  // namespace seam

#endif
