#include "support/alloc_seam.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "linalg/memory.h"

extern "C" void *__real_zentrovaMemAlloc(size_t bytes);
extern "C" void __real_zentrovaMemFree(void *p);

namespace {
// Calls may allocate from several threads at once.
std::mutex g_lock;
long g_count = 0;
long g_failAt = 0;       // 1-based index of the failing allocation; 0: none
long g_failAfter = -1;   // allocations allowed before all fail; -1: none
size_t g_heldBytes = 0;  // bytes of the live blocks, tail pads included
size_t g_peakBytes = 0;
// The live blocks with the bytes each holds.
std::unordered_map<const void *, size_t> &liveSet()
{
    static auto *s = new std::unordered_map<const void *, size_t>();  // never destroyed
    return *s;
}
}  // namespace

namespace seam {
void reset()
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_count = 0;
    g_failAt = 0;
    g_failAfter = -1;
    g_heldBytes = g_peakBytes = 0;
    liveSet().clear();
}
void failAt(long k)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_failAt = k > 0 ? g_count + k : 0;
    g_failAfter = -1;
}
void failAfter(long k)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_failAt = 0;
    g_failAfter = g_count + k;
}
long allocations()
{
    const std::lock_guard<std::mutex> guard(g_lock);
    return g_count;
}
long live()
{
    const std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<long>(liveSet().size());
}
bool holds(const void *p)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    return liveSet().count(p) != 0;
}
size_t peakBytes()
{
    const std::lock_guard<std::mutex> guard(g_lock);
    return g_peakBytes;
}
}  // namespace seam

extern "C" void *__wrap_zentrovaMemAlloc(size_t bytes)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    ++g_count;
    if (g_count == g_failAt || (g_failAfter >= 0 && g_count > g_failAfter))
        return nullptr;
    void *p = __real_zentrovaMemAlloc(bytes);
    if (p != nullptr) {
        const size_t held = zentrova::memHeld(bytes);
        liveSet().emplace(p, held);
        g_heldBytes += held;
        if (g_heldBytes > g_peakBytes)
            g_peakBytes = g_heldBytes;
    }
    return p;
}

extern "C" void __wrap_zentrovaMemFree(void *p)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    if (p != nullptr) {
        const auto it = liveSet().find(p);
        if (it != liveSet().end()) {
            g_heldBytes -= it->second;
            liveSet().erase(it);
        }
    }
    __real_zentrovaMemFree(p);
}
