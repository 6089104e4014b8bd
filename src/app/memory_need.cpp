#include "app/memory_need.h"

#include <cstdio>

#include <zentrova/zcstrd.h>

#include "common/memory_limit.h"

namespace zentrova {

namespace {

const double kComplexBytes = 16.0;
const double kMatricesAtPeak = 7.0;

}  // namespace

double runMemoryNeed(int n, int p)
{
    const double dn = n;
    return kMatricesAtPeak * kComplexBytes * dn * dn + static_cast<double>(zcstrdWorkBytes(n, p)) +
           blasReserveBytes();
}

int memoryCheck(int n, int p)
{
    return memoryFits(stdout, "Zentrova", n, runMemoryNeed(n, p)) ? 0 : 1;
}

}  // namespace zentrova
