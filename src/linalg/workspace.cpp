#include "linalg/workspace.h"

#include <cstdint>

#include "linalg/memory.h"

namespace zentrova {

namespace {

/* The workspace the calling thread's call holds, or null. */
thread_local Workspace *held = nullptr;

size_t roundUp(size_t x)
{
    return x > SIZE_MAX - kWorkspaceAlign ? SIZE_MAX
                                          : (x + kWorkspaceAlign - 1) & ~(kWorkspaceAlign - 1);
}

/* Where the next block would stand: past the topmost block. */
size_t virtualTop(const Workspace &w) { return w.depth > 0 ? w.stack[w.depth - 1].end : 0; }

/* Where the next block of the buffer goes: past its topmost block there. */
size_t bufferTop(const Workspace &w)
{
    for (int k = w.depth - 1; k >= 0; --k)
        if (w.stack[k].inBuffer)
            return w.stack[k].bufferEnd;
    return 0;
}

/* Puts a block of `bytes` on the stack (of the buffer when bufferEnd > 0);
 * false when the stack is full. */
bool push(Workspace &w, char *p, size_t bytes, size_t bufferEnd)
{
    if (w.depth == kWorkspaceBlocks)
        return false;
    const size_t end = roundUp(memAdd(virtualTop(w), bytes));
    w.stack[w.depth++] = WorkspaceBlock{p, end, bufferEnd, bufferEnd > 0, false};
    if (end > w.peak)
        w.peak = end;
    return true;
}

/* A buffer of `bytes` for the workspace in place of its old one; the old
 * one stays when the heap refuses. */
void grow(Workspace &w, size_t bytes)
{
    void *block = memAlloc(memAdd(bytes, kWorkspaceAlign));
    if (block == nullptr)
        return;
    memFree(w.block);
    w.block = block;
    const auto address = reinterpret_cast<uintptr_t>(block);
    w.base = static_cast<char *>(block) + (roundUp(address) - address);
    w.size = bytes;
}

}  // namespace

WorkspaceHold::WorkspaceHold(Workspace *w)
{
    if (w == nullptr || held != nullptr)
        return;
    bool idle = false;
    if (!w->busy.compare_exchange_strong(idle, true))
        return;
    if (w->peak > w->size)
        grow(*w, roundUp(w->peak));
    w->peak = 0;
    w->heapTaken = 0;
    w->depth = 0;
    held = w;
    held_ = w;
}

WorkspaceHold::~WorkspaceHold()
{
    if (held_ == nullptr)
        return;
    held = nullptr;
    held_->busy.store(false);
}

void *workspaceTake(size_t total)
{
    if (held == nullptr)
        return nullptr;
    Workspace &w = *held;
    const size_t start = bufferTop(w);
    const size_t end = roundUp(memAdd(start, total));
    if (w.base == nullptr || end > w.size || total == 0)
        return nullptr;
    char *p = w.base + start;
    return push(w, p, total, end) ? p : nullptr;
}

void workspaceNoteHeap(void *p, size_t total)
{
    if (held == nullptr || p == nullptr)
        return;
    Workspace &w = *held;
    ++w.heapTaken;
    push(w, static_cast<char *>(p), total, 0);
}

bool workspaceGive(void *p)
{
    if (held == nullptr || p == nullptr)
        return false;
    Workspace &w = *held;
    int k = w.depth - 1;
    while (k >= 0 && w.stack[k].p != p)
        --k;
    if (k < 0)
        return false; /* a block from before the call, or beyond the stack */
    const bool inBuffer = w.stack[k].inBuffer;
    w.stack[k].given = true;
    while (w.depth > 0 && w.stack[w.depth - 1].given)
        --w.depth;
    return inBuffer;
}

WorkspaceAside::WorkspaceAside() : saved_(held) { held = nullptr; }

WorkspaceAside::~WorkspaceAside() { held = saved_; }

void workspaceRelease(Workspace *w)
{
    memFree(w->block);
    w->block = nullptr;
    w->base = nullptr;
    w->size = 0;
}

}  // namespace zentrova
