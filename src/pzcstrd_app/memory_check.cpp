#include "pzcstrd_app/memory_check.h"

#include <cstdio>

#include "common/grid.h"
#include "common/memory_limit.h"

namespace zentrova {

namespace {

const double kComplexBytes = 16.0;
const double kBaselineParts = 9.0;
const double kReductionParts = 4.0;
const double kRowBlocks = 2.0;
/* The n x p blocks every process holds whole in the reduction: the band of
 * T_b (p + 1 of them counted as p), the current and previous blocks and
 * their products, with room. */
const double kReplicatedBlocks = 8.0;
/* The work of ScaLAPACK in the baseline and its measures (PZGEBRD's and
 * PZUNMBR's LWORK, PZGEMM's panel buffers), in n x nb blocks: measured as
 * the smallest address-space limit under which the run completes, less
 * the counted parts and the process's size at the check, at n = 1024 and
 * 2048 on two processes, about 11 of them; 16 counted. */
const double kWorkPanels = 16.0;

}  // namespace

double mpiRunMemoryNeed(int n, int p, int nb, int nprow, int npcol, int myrow, int mycol, int size)
{
    const int zero = 0;
    const int rows = grid::numroc(&n, &nb, &myrow, &zero, &nprow);
    const int cols = grid::numroc(&n, &nb, &mycol, &zero, &npcol);
    const double part = kComplexBytes * (rows > 1 ? rows : 1) * (cols > 1 ? cols : 1);
    const double dn = n, rowBlock = kComplexBytes * ((dn + size - 1) / size) * dn;
    const double reduction =
        kReductionParts * part + kRowBlocks * rowBlock + kReplicatedBlocks * kComplexBytes * dn * p;
    const double baseline = kBaselineParts * part + kWorkPanels * kComplexBytes * dn * nb;
    return (baseline > reduction ? baseline : reduction) + blasReserveBytes();
}

bool memoryFitsOnEveryProcess(MPI_Comm comm, int n, double need)
{
    /* An unknown room (negative) limits nothing. One MPI_MAX gives the
     * worst shortfall, the largest need and the least room. */
    const double avail = processMemoryAvailable();
    const double room = avail >= 0.0 ? avail : 1e300;
    double worst[3] = {need - room, need, -room};
    MPI_Allreduce(MPI_IN_PLACE, worst, 3, MPI_DOUBLE, MPI_MAX, comm);
    if (worst[0] <= 0.0)
        return true;
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    if (rank == 0) {
        std::fputs(memoryRefusal("ZentrovaMPI", n, worst[1], -worst[2], true).c_str(), stdout);
        std::fflush(stdout);
    }
    return false;
}

}  // namespace zentrova
