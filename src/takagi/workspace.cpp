/* zcstkfWorkspaceCreate, zcstkfWorkspaceFree, zcstkfWorkspaceBytes
 * (include/zentrova/takagi.h). */
#include "takagi/workspace.h"

#include <new>

#include "linalg/memory.h"

extern "C" ZcstkfWorkspace *zcstkfWorkspaceCreate(size_t bytes)
{
    void *p = zentrova::memAlloc(sizeof(ZcstkfWorkspace));
    if (p == nullptr)
        return nullptr;
    auto *work = new (p) ZcstkfWorkspace;
    /* The first call grows the buffer to `bytes`, as a later one grows it
     * to the peak of the one before; nothing is obtained here. */
    work->w.peak = bytes;
    return work;
}

extern "C" void zcstkfWorkspaceFree(ZcstkfWorkspace *work)
{
    if (work == nullptr)
        return;
    zentrova::workspaceRelease(&work->w);
    work->~ZcstkfWorkspace();
    zentrova::memFree(work);
}

extern "C" size_t zcstkfWorkspaceBytes(const ZcstkfWorkspace *work)
{
    return work != nullptr ? work->w.size : 0;
}
