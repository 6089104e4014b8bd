#include "linalg/call.h"

namespace zentrova {

namespace {

/* Defined in this file alone and constant-initialized: every access reaches
 * it directly, without the initialization wrapper of an extern
 * thread_local (whose null check the UB sanitizer reports). */
thread_local CallState state;

}  // namespace

/* The outermost scope always starts from a clean state, whatever an earlier
 * call did; an inner one replaces the state only when it brings a function
 * of its own. */
CallScope::CallScope(int threads, CallProgress progress, void *data, Workspace *work)
    : limit_(threads), work_(work), own_(state.depth == 0 || progress != nullptr), saved_(state)
{
    if (own_) {
        state.progress = progress;
        state.data = data;
        state.stopped = false;
    }
    ++state.depth;
}

CallScope::~CallScope()
{
    const int depth = state.depth - 1;
    if (own_)
        state = saved_;
    state.depth = depth;
    if (depth == 0)
        state = CallState{};
}

bool callReport(int stage, double done)
{
    if (state.progress != nullptr && state.progress(stage, done, state.data) != 0)
        state.stopped = true;
    return state.stopped;
}

bool callStopped() { return state.stopped; }

CallerCode::CallerCode() : saved_(state) { state = CallState{}; }

CallerCode::~CallerCode() { state = saved_; }

}  // namespace zentrova
