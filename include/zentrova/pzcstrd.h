/* pzcstrd: the reduction of zcstrd (zentrova/zcstrd.h) on distributed
 * memory, with MPI and ScaLAPACK.
 *
 *     A = U * T * U^T,   U = Q * P,   U^H * A * conj(U) = T,
 *
 * A, S, Q and P are distributed 2D block-cyclic over one BLACS process grid
 * and described by ScaLAPACK array descriptors (int[9]: DTYPE = 1, CTXT, M,
 * N, MB, NB, RSRC, CSRC, LLD); the whole of each matrix is used (there are
 * no IA, JA offsets). Every process of the grid calls it with the same
 * scalars; a and b come back whole on every process, INFO and the
 * statistics the same on every process.
 *
 * The method is zcstrd's, step for step: the block recurrence with partial
 * reorthogonalization and its safeguards (the local pass against the
 * previous block, the rebuild of a block on breakdown or near breakdown, the
 * hashed probe), then the scalar recurrence on T_b with its own. The
 * products with A run as PZGEMM on the grid; Q and P are held with their
 * rows split over the processes while they are built and redistributed into
 * the caller's layout at the end; T_b is held whole on every process. All
 * estimates and decisions are computed redundantly on every process from
 * replicated p x p quantities and one seed, so every process takes the same
 * decisions. The accuracy is zcstrd's (see zcstrd.h); with one process and
 * the same seed the result agrees with zcstrdx's to rounding. Each call
 * keeps the stages' state to itself; what threads of one process may run
 * beside it is under Threads below.
 *
 * Scale: as in zcstrd, an A whose largest part max(|Re|, |Im|) over all
 * processes lies outside [2^-969, 2^969] (near underflow, subnormal
 * entries included, or near overflow) is reduced as a copy scaled by a
 * power of two (exact), and a and b are scaled back; every process takes
 * the decision from the same reduced maximum. The copy is local, of the
 * size of the process's part of A (LLD x local columns), part of the
 * working storage of INFO = 1, and is released once the block stage has
 * formed its products with A. Of ordinary magnitude A is used as it is
 * and nothing is copied.
 *
 *  n       (in) int*, N >= 1, the same on every process.
 *  A       (in) the local part of the N x N complex symmetric A (both
 *          triangles). Not modified.
 *  descA   (in) int[9], A's descriptor; its grid is the grid of the call.
 *  p       (in) int*, block size: p > 0 and p divides N.
 *  S       (in) the local part of the N x p start block, orthonormal
 *          columns.
 *  descS   (in) int[9], S's descriptor (M >= N, N >= p), same grid.
 *  a       (out) Complex[N] on every process: the diagonal of T.
 *  b       (out) double[N-1] on every process (N = 1: not touched): the
 *          off-diagonal, real and nonnegative.
 *  Q, P    (out) the local parts of the N x N bases.
 *  descQ, descP (in) their descriptors (M, N >= N), same grid.
 *  options (in) zcstrdx's options (zcstrd.h), or NULL for the defaults:
 *          the seed (useSeed = 0: process 0 seeds from the clock and
 *          every process takes its seed), the policy; `kernels` and
 *          `threads` are accepted and have no effect here, nor have
 *          `progress` and `progressData`.
 *  stats   (out) the counters and the communication of the call, or NULL.
 *  info    (out) int*, the same on every process:
 *          0: success;
 *          -k: argument k illegal (-1 N, -3 descA, -4 p, -6 descS, -10
 *              descQ, -12 descP, -13 options); a process that is not in
 *              descA's grid returns -3 at once, alone;
 *          1: some process could not obtain its working storage: every
 *             process has released everything, nothing is written;
 *          2: an MPI call failed (printed to standard error by the process
 *             that saw it).
 *
 * The grid's BLACS system context is MPI_COMM_WORLD's (the default) or that
 * of another communicator of all the grid's processes (Csys2blacs_handle).
 *
 * Threads: a call keeps its state to itself, and holds the library's BLAS
 * lock as the one-process entries do, so that other threads of a process
 * may run zcstrd, zcstrdx or zcstkf while it runs (MPI must then grant at
 * least MPI_THREAD_SERIALIZED). A process runs one pzcstrd at a time: the
 * BLACS and PBLAS underneath keep process-wide buffers. */
#ifndef ZENTROVA_PZCSTRD_H
#define ZENTROVA_PZCSTRD_H

#include <zentrova/complex.h>
#include <zentrova/zcstrd.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PzcstrdStats {
    ZcstrdStats counters;   /* as zcstrdx reports them (the stage times
                               blockSeconds and lanczosSeconds) */
    long long blockBytes;   /* bytes this process sent in the block stage's reductions
                                   and gathers (counted) */
    long long productBytes; /* bytes of the products with A: redistributions of Q_j and
                                   of the product (counted) plus PZGEMM's (modelled) */
    long long lanczosBytes; /* bytes sent in the Lanczos stage (counted) */
    double blockSeconds;    /* wall time of the block stage */
    double lanczosSeconds;  /* wall time of the Lanczos stage */
} PzcstrdStats;

void pzcstrd(const int *n, const Complex *A, const int *descA, const int *p, const Complex *S,
             const int *descS, Complex *a, double *b, Complex *Q, const int *descQ, Complex *P,
             const int *descP, const ZcstrdOptions *options, PzcstrdStats *stats, int *info);

#ifdef __cplusplus
}
#endif

#endif
