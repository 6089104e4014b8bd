// What this process may still allocate, under every limit that applies to
// it, and the message that refuses a run which needs more. Shared by the
// three programs (Zentrova, ZentrovaTakagi, ZentrovaMPI), each of which
// checks its need before it allocates its arrays or makes any BLAS call.
//
// The limits, each a headroom in bytes; what may be allocated is the
// smallest of them:
//   - MemAvailable of /proc/meminfo, the kernel's estimate of what can be
//     allocated without swapping;
//   - the address-space limit RLIMIT_AS (`ulimit -v`) less the address
//     space in use, VmSize of /proc/self/status;
//   - the data limit RLIMIT_DATA (`ulimit -d`) less the private writable
//     memory in use, VmData;
//   - the memory limit of the process's cgroup and of every cgroup above
//     it, less what each has in use: memory.max and memory.current under
//     cgroup v2, memory.limit_in_bytes and memory.usage_in_bytes under the
//     v1 memory controller (the cgroup from /proc/self/cgroup, the mount
//     point from /proc/self/mountinfo). "max" is no limit.
//
// The numerical library's own storage. At its first level-3 call (ZGEMM,
// and through it ZGEQRF and the rest of LAPACK's blocked routines) OpenBLAS
// maps a work buffer of 128 MiB for each thread that runs a kernel. Where
// the mapping fails it does not report the failure: it retries for ever, so
// a run that cannot hold the buffer hangs in its first blocked LAPACK call
// rather than failing. That buffer is counted in every need
// (blasReserveBytes). The figure was measured with Debian's serial
// OpenBLAS: a 64 x 64 ZGEQRF (which takes the blocked path) returns under
// `ulimit -v` of 172115 KiB and not below, while VmSize just before the call
// was 41040 KiB, a difference of 131075 KiB; VmSize grows by exactly
// 131072 KiB (128 MiB) across the call. A 4 x 4 ZGEQRF (unblocked, level 2
// only) runs 2 KiB above its baseline: the buffer is the level-3 kernels'
// alone.
#ifndef ZENTROVA_MEMORY_LIMIT_H
#define ZENTROVA_MEMORY_LIMIT_H

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zentrova {

// One cgroup's memory limit as its file holds it ("max", or a number of
// bytes), and the bytes it has in use.
struct CgroupMemory {
    std::string limit;
    double usage = 0.0;
};

// The figures the available memory is computed from, as read from the
// system; a figure that could not be read keeps its default, which imposes
// nothing.
struct MemoryFigures {
    double memAvailable = -1.0;           // bytes; negative: not known
    rlim_t addressLimit = RLIM_INFINITY;  // RLIMIT_AS, soft limit
    double addressUsed = 0.0;             // VmSize, bytes
    rlim_t dataLimit = RLIM_INFINITY;     // RLIMIT_DATA, soft limit
    double dataUsed = 0.0;                // VmData, bytes
    std::vector<CgroupMemory> cgroups;    // the process's own first, then each above
};

// The paths of a cgroup's memory limit file and usage file.
struct CgroupFiles {
    std::string limit, usage;
};

// Those of the process's cgroup and of every cgroup above it, own first,
// in its cgroup v2 hierarchy and in its v1 memory controller's, from the
// texts of /proc/self/cgroup and /proc/self/mountinfo. A hierarchy that is
// not mounted gives none.
std::vector<CgroupFiles> cgroupMemoryFiles(const std::string &procCgroup,
                                           const std::string &mountInfo);

// The bytes of a cgroup limit file's text; negative for "max" and for text
// that is not a number.
double cgroupLimitBytes(const std::string &text);

// The smallest headroom of the figures, never below 0; negative when no
// figure limits anything (nothing could be read and no limit is set).
double availableMemory(const MemoryFigures &f);

// The figures of this process now.
MemoryFigures readMemoryFigures();

// availableMemory of this process now.
double processMemoryAvailable();

// The bytes of OpenBLAS's work buffer for one thread (above).
const double kBlasBufferBytes = 128.0 * 1024.0 * 1024.0;

// What the numerical library reserves for itself on its first level-3 call:
// one buffer for each of its threads (one for the serial library).
double blasReserveBytes();

// The refusal of a run of order n that needs `need` bytes where `available`
// are left: "<program>: a run of order <n> needs about <need> GiB of memory,
// but only <available> GiB are available." with a newline, in MiB when the
// need is below 1 GiB; perProcess adds " per process" after "memory".
std::string memoryRefusal(const char *program, long long n, double need, double available,
                          bool perProcess = false);

// Whether a run of order n that needs `need` bytes fits, `held` of them
// already allocated (and so counted in the process's use): true when they
// fit what the process may still allocate, or when nothing limits it;
// otherwise prints memoryRefusal to `out` and returns false.
bool memoryFits(std::FILE *out, const char *program, long long n, double need, double held = 0.0);

}  // namespace zentrova

#endif
