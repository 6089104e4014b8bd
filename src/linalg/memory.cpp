/*
 * Hands out zero-padded blocks, from the caller's workspace first and malloc second, and sends
 * each release back the same way; an overflowing size travels as SIZE_MAX until the allocator
 * turns it into null.
 */
#include "linalg/memory.h"

#include <cstdlib>
#include <cstring>

#include "linalg/workspace.h"

namespace zentrova {

size_t memBytes(long long a, long long b, size_t elemSize)
{
    if (a < 0 || b < 0)
        return SIZE_MAX;
    size_t ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    // Dividing keeps the test itself from wrapping; ua = 0 must not reach the division.
    if (ua != 0 && ub > SIZE_MAX / ua)
        return SIZE_MAX;
    size_t count = ua * ub;
    if (elemSize != 0 && count > SIZE_MAX / elemSize)
        return SIZE_MAX;
    return count * elemSize;
}

namespace {
thread_local bool messagesOn = true;
}  // namespace

bool failureMessages() { return messagesOn; }

QuietFailures::QuietFailures() : saved_(messagesOn) { messagesOn = false; }

// Restoring the saved value rather than true lets holders nest.
QuietFailures::~QuietFailures() { messagesOn = saved_; }

}  // namespace zentrova

using zentrova::MEM_TAIL_PAD;

/* From the caller's workspace while a call holds one (workspace.h), from
 * the heap otherwise. */
extern "C" void *zentrovaMemAlloc(size_t bytes)
{
    // Without this test SIZE_MAX + 128 would wrap to 127, and a tiny block would pass for the
    // array.
    if (bytes > SIZE_MAX - MEM_TAIL_PAD)
        return nullptr;
    const size_t total = bytes + MEM_TAIL_PAD;
    char *p = static_cast<char *>(zentrova::workspaceTake(total));
    if (p == nullptr) {
        p = static_cast<char *>(std::malloc(total));
        // Reached with p null too, when malloc fails.
        zentrova::workspaceNoteHeap(p, total);
    }
    if (p != nullptr)
        std::memset(p + bytes, 0, MEM_TAIL_PAD); /* over-reads see defined bytes */
    return p;
}

extern "C" void zentrovaMemFree(void *p)
{
    if (!zentrova::workspaceGive(p))
        std::free(p);
}
