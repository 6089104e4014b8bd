#include "app/memory_need.h"

#include <cstdio>
#include <cstring>

#include <zentrova/zcstrd.h>

namespace zentrova {

namespace {

const double kComplexBytes = 16.0;
const double kMatricesAtPeak = 7.0;
const double kGiB = 1024.0 * 1024.0 * 1024.0;

// "MemAvailable:  123456 kB" from /proc/meminfo, in bytes; negative if absent.
double memAvailableFromProc()
{
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr)
        return -1.0;
    char line[256];
    double bytes = -1.0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        double kb;
        if (std::sscanf(line, "MemAvailable: %lf kB", &kb) == 1) {
            bytes = kb * 1024.0;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// What a cgroup (v2) memory limit leaves: memory.max - memory.current;
// negative when there is no limit or no cgroup file.
double cgroupHeadroom()
{
    double limit = -1.0, current = -1.0;
    if (std::FILE *f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        char buf[64] = {0};
        if (std::fgets(buf, sizeof buf, f) != nullptr && std::strncmp(buf, "max", 3) != 0)
            std::sscanf(buf, "%lf", &limit);
        std::fclose(f);
    }
    if (std::FILE *f = std::fopen("/sys/fs/cgroup/memory.current", "r")) {
        if (std::fscanf(f, "%lf", &current) != 1)
            current = -1.0;
        std::fclose(f);
    }
    return (limit > 0.0 && current >= 0.0) ? limit - current : -1.0;
}

}  // namespace

double runMemoryNeed(int n, int p)
{
    const double dn = n;
    return kMatricesAtPeak * kComplexBytes * dn * dn + static_cast<double>(zcstrdWorkBytes(n, p));
}

double availableMemory()
{
    double avail = memAvailableFromProc();
    double cg = cgroupHeadroom();
    if (cg >= 0.0 && (avail < 0.0 || cg < avail))
        avail = cg;
    return avail;
}

int memoryCheck(int n, int p)
{
    const double need = runMemoryNeed(n, p), avail = availableMemory();
    if (avail < 0.0 || need <= avail)
        return 0;
    std::printf("Zentrova: a run of order %d needs about %.1f GiB of memory, but only %.1f GiB "
                "are available.\n",
                n, need / kGiB, avail / kGiB);
    return 1;
}

}  // namespace zentrova
