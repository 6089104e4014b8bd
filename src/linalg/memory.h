/* The one allocation routine of the system.
 *
 * Every array and record is obtained with memAlloc and returned with memFree.
 * Two reasons for a single routine:
 *  - Some optimised ZGEMV kernels read past the end of the matrix they are
 *    given (measured: 16 bytes at 80 bytes past the end, inside the
 *    Householder updates of the bidiagonalization). Every block carries a
 *    zeroed tail pad of MEM_TAIL_PAD bytes so that such reads stay inside
 *    memory we own, with defined contents (and a memory checker stays
 *    quiet). The pad also makes a zero-byte request
 *    return a real block, so an empty array counts as obtained.
 *  - Tests replace memAlloc/memFree at link time (ld --wrap) to make the
 *    k-th allocation fail and to count what is still held; the run path has
 *    no test-only branch.
 *
 * Sizes are size_t; memCount* compute element counts times element sizes
 * with an overflow check, returning SIZE_MAX (which memAlloc refuses) when
 * the product does not fit. */
#ifndef ZENTROVA_MEMORY_H
#define ZENTROVA_MEMORY_H

#include <cstddef>
#include <cstdint>

enum { MEM_TAIL_PAD = 128 };

extern "C" {
/* Returns a block of at least `bytes` bytes (plus the tail pad), or null. */
void *memAlloc(size_t bytes);
/* Releases a block of memAlloc; null is ignored. */
void memFree(void *p);
}

/* bytes = a * b * elemSize, or SIZE_MAX on overflow or a negative factor. */
size_t memBytes(long long a, long long b, size_t elemSize);

/* Typed helpers: count elements of type T (count may be a product computed
 * with memBytes). */
template <typename T>
inline T *memAllocArray(long long a, long long b = 1)
{
    return static_cast<T *>(memAlloc(memBytes(a, b, sizeof(T))));
}

#endif
