/* ZentrovaMPI's memory check: each process's share of a run of order n,
 * weighed against that process's own limits (common/memory_limit.h), and one
 * reduction over all processes, so that either every process goes on or
 * every process ends, none left waiting in a collective for one that has
 * gone. */
#ifndef ZENTROVA_PZCSTRD_APP_MEMORY_CHECK_H
#define ZENTROVA_PZCSTRD_APP_MEMORY_CHECK_H

#include <mpi.h>

namespace zentrova {

/* Bytes the process at (myrow, mycol) of an nprow x npcol grid of `size`
 * processes, blocks nb x nb, holds at most in a run of order n with block
 * size p: the larger of
 *   - nine local parts of an n x n matrix at the baseline's checks (A, Q
 *     and P, whose storage the program keeps, the baseline's copy of A, its
 *     Q and P^H, and the three products of its measures), with
 *     ScaLAPACK's work (kWorkPanels blocks of n x nb), and
 *   - four local parts (A, S, Q, P) during pzcstrd, with the bases' row
 *     blocks (n/size rows of n columns, two of them) and the replicated
 *     blocks of T_b (kReplicatedBlocks n x p);
 * and the numerical library's work buffer. */
double mpiRunMemoryNeed(int n, int p, int nb, int nprow, int npcol, int myrow, int mycol, int size);

/* Collective over `comm`: true on every process when every process's need
 * fits what it may still allocate. Otherwise false on every process, and
 * process 0 of `comm` has printed the refusal (standard output) with the
 * largest need and the least room over the processes. */
bool memoryFitsOnEveryProcess(MPI_Comm comm, int n, double need);

}  // namespace zentrova

#endif
