/* A caller's workspace: storage that a caller keeps from call to call, so
 * that a program that factors many matrices obtains its memory once.
 *
 * While a call runs with a workspace (CallScope, call.h), every block the
 * library's allocation routine (memory.h) hands out on the calling thread
 * comes from the workspace's buffer, stacked one above the other: a block
 * given back is popped once every block above it is given back too (the
 * library's arrays live and die in nested scopes, so the stack stays
 * shallow). A block that does not fit comes from the heap as it would
 * without a workspace, and the workspace notes how large a buffer would
 * have held every block of the call; the next call grows its buffer to
 * that first. From the second call of the same sizes on, a call obtains
 * nothing.
 *
 * Blocks keep the allocation routine's contract: a zeroed tail pad after
 * each, the test seam of memory.h in front of it. A block's first bytes
 * are aligned to 64. A workspace serves one call at a time: a call that
 * finds it in use by another thread's call runs on the heap. */
#ifndef ZENTROVA_LINALG_WORKSPACE_H
#define ZENTROVA_LINALG_WORKSPACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zentrova {

/* The blocks a call may hold from the workspace at once; a block beyond
 * them comes from the heap, uncounted (the next call's buffer may then be
 * too small for it again). */
const int kWorkspaceBlocks = 1024;
/* The alignment of the buffer's blocks (a cache line). */
const size_t kWorkspaceAlign = 64;

/* A block the call holds (or gave back while a block above it lives), in
 * the order taken. Its place in the buffer, or where it would stand there
 * had every block of the call fitted: the call's peak is the top of those
 * places, the buffer the next call needs for the same blocks. */
struct WorkspaceBlock {
    char *p;          /* the block */
    size_t end;       /* just past where it would stand in a buffer that held all */
    size_t bufferEnd; /* just past it in the buffer (a block of the buffer) */
    bool inBuffer;    /* from the buffer; else from the heap */
    bool given;       /* given back, waiting for the blocks above */
};

struct Workspace {
    void *block = nullptr; /* the buffer as obtained from the heap */
    char *base = nullptr;  /* its first byte aligned to kWorkspaceAlign */
    size_t size = 0;       /* its bytes */
    size_t peak = 0;       /* the largest end of a block of the call */
    long heapTaken = 0;    /* blocks the call took from the heap */
    int depth = 0;         /* blocks on the stack */
    WorkspaceBlock stack[kWorkspaceBlocks] = {};
    std::atomic<bool> busy{false};
};

/* Holds `w` for the calling thread's call for its lifetime (nothing when w
 * is null or in use by another call, or when a workspace is held already:
 * an inner entry uses the outer one's). Grows an empty buffer to the last
 * call's peak first; a failure to grow leaves the buffer as it was. */
class WorkspaceHold {
public:
    explicit WorkspaceHold(Workspace *w);
    ~WorkspaceHold();
    WorkspaceHold(const WorkspaceHold &) = delete;
    WorkspaceHold &operator=(const WorkspaceHold &) = delete;

private:
    Workspace *held_ = nullptr;
};

/* The allocation routine's side of a held workspace (memory.cpp):
 * workspaceTake returns `total` bytes from the buffer, or null when no
 * workspace is held or they do not fit; workspaceNoteHeap notes a block
 * the routine then took from the heap; workspaceGive gives a block back,
 * true when it was the buffer's (false: the routine frees it). Blocks are
 * given back by the thread that took them, before its call ends. */
void *workspaceTake(size_t total);
void workspaceNoteHeap(void *p, size_t total);
bool workspaceGive(void *p);

/* Suspends the calling thread's held workspace for its lifetime (a
 * caller's function runs in between, whose own library calls must not
 * stack on the call's buffer). */
class WorkspaceAside {
public:
    WorkspaceAside();
    ~WorkspaceAside();
    WorkspaceAside(const WorkspaceAside &) = delete;
    WorkspaceAside &operator=(const WorkspaceAside &) = delete;

private:
    Workspace *saved_;
};

/* Releases the buffer (the workspace must not be held). */
void workspaceRelease(Workspace *w);

}  // namespace zentrova

#endif
