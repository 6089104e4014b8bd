/* The public workspace of the Takagi entries (ZcstkfWorkspace,
 * include/zentrova/takagi.h) on the library's (linalg/workspace.h). */
#ifndef ZENTROVA_TAKAGI_WORKSPACE_H
#define ZENTROVA_TAKAGI_WORKSPACE_H

#include <zentrova/takagi.h>

#include "linalg/workspace.h"

struct ZcstkfWorkspace {
    zentrova::Workspace w;
};

namespace zentrova {

/* The library's workspace behind `work`, or null for null. */
inline Workspace *workspaceOf(ZcstkfWorkspace *work)
{
    return work != nullptr ? &work->w : nullptr;
}

}  // namespace zentrova

#endif
