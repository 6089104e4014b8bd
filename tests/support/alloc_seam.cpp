#include "alloc_seam.h"

#include <cstddef>
#include <unordered_set>

extern "C" void *__real_memAlloc(size_t bytes);
extern "C" void __real_memFree(void *p);

namespace {
long g_count = 0;
long g_failAt = 0;      // 1-based index of the failing allocation; 0: none
long g_failAfter = -1;  // allocations allowed before all fail; -1: none
std::unordered_set<const void *> &liveSet()
{
    static auto *s = new std::unordered_set<const void *>();  // never destroyed
    return *s;
}
}  // namespace

namespace seam {
void reset()
{
    g_count = 0;
    g_failAt = 0;
    g_failAfter = -1;
    liveSet().clear();
}
void failAt(long k)
{
    g_failAt = k > 0 ? g_count + k : 0;
    g_failAfter = -1;
}
void failAfter(long k)
{
    g_failAt = 0;
    g_failAfter = g_count + k;
}
long allocations() { return g_count; }
long live() { return static_cast<long>(liveSet().size()); }
bool holds(const void *p) { return liveSet().count(p) != 0; }
}  // namespace seam

extern "C" void *__wrap_memAlloc(size_t bytes)
{
    ++g_count;
    if (g_count == g_failAt || (g_failAfter >= 0 && g_count > g_failAfter))
        return nullptr;
    void *p = __real_memAlloc(bytes);
    if (p != nullptr)
        liveSet().insert(p);
    return p;
}

extern "C" void __wrap_memFree(void *p)
{
    if (p != nullptr)
        liveSet().erase(p);
    __real_memFree(p);
}
