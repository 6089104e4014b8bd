#include "rows.h"

#include <cstdio>

namespace bench {

std::string label(int n, int p, const std::string &method)
{
    char buf[128];
    if (p > 0)
        std::snprintf(buf, sizeof buf, "n=%d p=%d %s", n, p, method.c_str());
    else
        std::snprintf(buf, sizeof buf, "n=%d %s", n, method.c_str());
    return buf;
}

BenchRow baseRow(int n, int p, const std::string &method, const Timing &t, int runs)
{
    BenchRow r;
    r.n = n;
    r.p = p;
    r.method = method;
    r.threads = threadCount();
    r.reps = runs;
    r.wall = t.wall;
    r.cpu = t.cpu;
    return r;
}

void setStats(BenchRow &r, const ZcstrdStats &s)
{
    r.blkSteps = s.blkSteps;
    r.blkReorthPasses = s.blkReorthPasses;
    r.blkReorthBlocks = s.blkReorthBlocks;
    r.lanSteps = s.lanSteps;
    r.lanReorthPasses = s.lanReorthPasses;
    r.lanReorthVectors = s.lanReorthVectors;
    r.order = s.order;
    r.fresh = s.freshDirections;
}

}  // namespace bench
