/* One call of the library: what a public entry holds from its first line to
 * its return, and nothing after.
 *
 * Every public entry that computes opens a CallScope before anything else.
 * The scope
 *  - holds the library's BLAS lock where the loaded BLAS must not be entered
 *    by two threads at once (BlasCallGuard, blas_threads.h), so that calls in
 *    several threads stay correct on any BLAS;
 *  - sets the BLAS's number of threads for the call (BlasThreadLimit) when
 *    the caller asked for a number;
 *  - installs the call's progress function, and keeps whether the call has
 *    been asked to stop;
 *  - holds the caller's workspace, when the entry takes one, so that the
 *    call's memory comes from it (workspace.h);
 * and its destructor undoes all of it on every path out of the entry, early
 * returns included. Nothing of a call survives it: a call stopped or failed
 * leaves the next call on that thread exactly as a fresh thread would find
 * it.
 *
 * Entries built on other entries (zcstkf on zcstrdx, zcshtrd and zcttkf)
 * open scopes inside scopes. An inner scope without a progress function of
 * its own belongs to the outer call: it reports to the outer call's
 * function and shares its stop, so that a stop seen inside ends the whole
 * call. An inner scope with a function of its own is a call of its own for
 * its lifetime, and the outer call's state comes back at its end.
 *
 * A caller's own code that a call runs (zcstkk's product) is not part of
 * the call: CallerCode suspends the call's state (and its workspace) around
 * it, so that a library call made from inside starts afresh and ends
 * without touching the call that runs it.
 *
 * All of it is state of the calling thread: the library's worker threads
 * (parallel.h) and the BLAS's threads never report progress. */
#ifndef ZENTROVA_LINALG_CALL_H
#define ZENTROVA_LINALG_CALL_H

#include "linalg/blas_threads.h"
#include "linalg/workspace.h"

namespace zentrova {

/* A call's progress function: called with the stage and the share of it
 * done (the public ZCSTRD_STAGE_* and ZCSTKF_STAGE_* numbers); a nonzero
 * answer asks the call to stop. */
using CallProgress = int (*)(int stage, double done, void *data);

/* The calling thread's call state (one record per thread). */
struct CallState {
    CallProgress progress = nullptr;
    void *data = nullptr;
    bool stopped = false; /* the call has been asked to stop */
    int depth = 0;        /* scopes open on this thread */
};

class CallScope {
public:
    /* threads > 0: at most that many BLAS threads for the call; 0 leaves
     * the BLAS's setting. progress (may be null) with its data: see above.
     * work (may be null): the caller's workspace. */
    explicit CallScope(int threads = 0, CallProgress progress = nullptr, void *data = nullptr,
                       Workspace *work = nullptr);
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    BlasCallGuard guard_;
    BlasThreadLimit limit_;
    WorkspaceHold work_;
    bool own_;        /* this scope set the state and puts `saved_` back */
    CallState saved_; /* the state it replaced */
};

/* Reports `done` of `stage` to the call's progress function, if it has one,
 * and returns callStopped(): a stage stops where it reports. Outside a call
 * it does nothing and returns false. */
bool callReport(int stage, double done);

/* Whether the calling thread's call has been asked to stop; once true it
 * stays so until the call that installed the function ends. */
bool callStopped();

/* Suspends the calling thread's call state for its lifetime (a caller's
 * function runs in between); the state comes back at its end. */
class CallerCode {
public:
    CallerCode();
    ~CallerCode();
    CallerCode(const CallerCode &) = delete;
    CallerCode &operator=(const CallerCode &) = delete;

private:
    CallState saved_;
    WorkspaceAside work_;
};

}  // namespace zentrova

#endif
