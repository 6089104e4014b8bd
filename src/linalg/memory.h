/* The one allocation routine of the system.
 *
 * Every array and record is obtained with memAlloc and returned with memFree.
 * Two reasons for a single routine:
 *  - Some optimised ZGEMV kernels read past the end of the data they are
 *    given. Inside the Householder updates of the bidiagonalization the
 *    vector of a reflector is a row of the matrix, with stride lda, and the
 *    kernel reads up to about one column (lda elements) beyond the matrix.
 *    Every block therefore carries a zeroed tail pad of MEM_TAIL_PAD bytes,
 *    and every matrix allocated with memAllocArray one more zeroed column,
 *    so that such reads stay inside memory we own, with defined contents
 *    (and a memory checker stays quiet). The pad also makes a zero-byte request
 *    return a real block, so an empty array counts as obtained.
 *  - Tests replace them at link time (ld --wrap of the symbols
 *    zentrovaMemAlloc and zentrovaMemFree) to make the k-th allocation fail
 *    and to count what is still held; the run path has no test-only branch.
 *
 * Sizes are size_t; memBytes computes element counts times element sizes
 * with an overflow check, returning SIZE_MAX (which memAlloc refuses) when
 * the product does not fit. */
#ifndef ZENTROVA_MEMORY_H
#define ZENTROVA_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/* The two routines behind memAlloc and memFree, with C names of the
 * library's own prefix: the tests wrap these symbols at link time. */
extern "C" {
void *zentrovaMemAlloc(size_t bytes);
void zentrovaMemFree(void *p);
}

namespace zentrova {

enum { MEM_TAIL_PAD = 128 };

/* Whether a set-up that cannot obtain its memory prints the one line naming
 * the allocation (zcstrd's behaviour, the default). The expert entries,
 * which report through INFO alone, turn it off for their call with
 * QuietFailures. Per thread. */
bool failureMessages();
class QuietFailures {
public:
    QuietFailures();
    ~QuietFailures();
    QuietFailures(const QuietFailures &) = delete;
    QuietFailures &operator=(const QuietFailures &) = delete;

private:
    bool saved_;
};

/* Returns a block of at least `bytes` bytes (plus the tail pad), or null. */
inline void *memAlloc(size_t bytes) { return zentrovaMemAlloc(bytes); }

/* Releases a block of memAlloc; null is ignored. */
inline void memFree(void *p) { zentrovaMemFree(p); }

/* bytes = a * b * elemSize, or SIZE_MAX on overflow or a negative factor. */
size_t memBytes(long long a, long long b, size_t elemSize);

/* x + y, or SIZE_MAX when the sum does not fit. */
inline size_t memAdd(size_t x, size_t y) { return x > SIZE_MAX - y ? SIZE_MAX : x + y; }

/* What a block of `bytes` requested bytes holds: the bytes and the tail pad. */
inline size_t memHeld(size_t bytes) { return memAdd(bytes, MEM_TAIL_PAD); }

/* The bytes memAllocArray<T>(a, b) requests: a*b elements, plus one column
 * of a elements for a matrix (b > 1). T is a pointer type for the tables of
 * blocks, whose elements are pointers: sizeof(T) is meant there. */
template <typename T>
inline size_t memArrayBytes(long long a, long long b = 1)
{
    return memBytes(a, b > 1 ? b + 1 : b, sizeof(T));  // NOLINT(bugprone-sizeof-expression)
}

/* An array of a*b elements of type T: a vector (b = 1), or a matrix of b
 * columns of a elements, which gets one more column of tail pad. */
template <typename T>
inline T *memAllocArray(long long a, long long b = 1)
{
    T *x = static_cast<T *>(memAlloc(memArrayBytes<T>(a, b)));
    /* All-zero bytes are 0.0 in IEEE 754 doubles, so the pad column of a
     * Complex or double matrix reads as zeros. */
    if (x != nullptr && b > 1)
        // cppcheck-suppress memsetClassFloat
        std::memset(static_cast<void *>(x + a * b), 0,
                    static_cast<size_t>(a) * sizeof(T));  // NOLINT(bugprone-sizeof-expression)
    return x;
}

/* The arrays of one computation, obtained one after another and released
 * together, in the reverse order, when the holder ends: on every path out
 * of the routine that holds it. After a failed take every later take
 * returns null too, so that a routine takes all it needs and asks ok()
 * once. */
class WorkArrays {
public:
    WorkArrays() = default;
    ~WorkArrays()
    {
        while (count_ > 0)
            memFree(arrays_[--count_]);
    }
    WorkArrays(const WorkArrays &) = delete;
    WorkArrays &operator=(const WorkArrays &) = delete;

    /* memAllocArray<T>(a, b), or null. */
    template <typename T>
    T *take(long long a, long long b = 1)
    {
        if (!ok_ || count_ == kMaxArrays) {
            ok_ = false;
            return nullptr;
        }
        T *x = memAllocArray<T>(a, b);
        if (x == nullptr)
            ok_ = false;
        else
            arrays_[count_++] = x;
        return x;
    }
    bool ok() const { return ok_; }

private:
    enum { kMaxArrays = 16 };
    void *arrays_[kMaxArrays] = {};
    int count_ = 0;
    bool ok_ = true;
};

/* Releases a block of memAlloc (null is ignored) and nulls the pointer. */
template <typename T>
inline void memRelease(T *&ptr)
{
    memFree(ptr);
    ptr = nullptr;
}

}  // namespace zentrova

#endif
