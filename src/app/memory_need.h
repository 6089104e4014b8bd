// The memory a run needs, and what the system has available, so that the
// program can refuse a size it cannot hold before it allocates anything
// (rather than driving the machine into swap).
#ifndef ZENTROVA_MEMORY_NEED_H
#define ZENTROVA_MEMORY_NEED_H

namespace zentrova {

// Bytes a run of order n with block size p holds at most: seven n x n
// complex matrices live at once (A, Q, P, the check's three work matrices
// and the conjugated copy of its last product), plus zcstrd's own working
// storage as zcstrdWorkBytes reports it.
double runMemoryNeed(int n, int p);

// Bytes the system reports as available to this process: the kernel's
// estimate of memory available without swapping, lowered to what a cgroup
// limit leaves. Negative when nothing can be read.
double availableMemory();

// 0 when a run of order n fits; otherwise prints why not and returns 1.
int memoryCheck(int n, int p);

}  // namespace zentrova

#endif
