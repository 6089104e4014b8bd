/* State shared by the two stages of zcstrd.
 *
 * blkTriInit fills it from zcstrd's arguments. The block stage produces T_b
 * in the block tables M_m (nb diagonal blocks) and B_m (nb-1 subdiagonal
 * blocks, upper triangular), each block p x p column-major with leading
 * dimension p, table entry k-1 holding block k. blkTriFree leaves Q, M, B,
 * M_m and B_m allocated; from then on the Lanczos stage owns them and its
 * teardown (or error exit) releases them. Only triReleaseHandOver (entry.h)
 * releases them. Every pointer is null outside its lifetime. */
#ifndef ZENTROVA_TRIDIAG_H
#define ZENTROVA_TRIDIAG_H

#include "linalg/records.h"

namespace zentrova {

struct BlockKernels;
struct LanczosKernels;

struct TriShared {
    int n = 0;        /* matrix order */
    int blkSize = 0;  /* block size: p in the block stage, s in the Lanczos stage */
    double eps = 0.0; /* machEps() */
    /* Power of two by which the block stage scales its products with A when
     * ||A|| is extreme (outside about [1e-146, 1e146]), so that both
     * stages compute with a matrix of norm about 1: T_b holds scale*T_b, and
     * the Lanczos stage divides a and b by it at its end. 1 otherwise. */
    double scale = 1.0;
    /* The exponent e by which blkStageRun scaled a copy of A (by 2^e)
     * whose entries lie nearer to underflow or overflow than the scaling
     * above can handle (safeguard::entryScaleMin); lanStageRun scales a and
     * b back by 2^-e. 0 otherwise. */
    int entryExponent = 0;
    /* The full policy: every new block and every Lanczos vector
     * orthogonalized against all earlier ones (zcstrdx). */
    bool fullPolicy = false;
    /* The blocked kernels (zcstrdx): the reorthogonalizations gathered into
     * matrix products, the product with T_b in one pass over a band copy.
     * The same mathematics as the unblocked ones, other rounding. */
    bool blocked = false;
    /* The BLAS threads of the call (0: the BLAS has no setting). The Lanczos
     * stage runs its BLAS on one thread; with the blocked kernels its
     * products with many earlier vectors at once go back to this number
     * (lantri.cpp). */
    int callThreads = 0;

    /* The kernel sets the stages' set-ups take (kernels.h); null: those of
     * one process, which holds every row. A distributed run installs its
     * own for the call. */
    const BlockKernels *blockKernels = nullptr;
    const LanczosKernels *lanczosKernels = nullptr;

    Complex *P = nullptr;   /* caller's P (n x n): the Lanczos vectors */
    Complex *a_m = nullptr; /* caller's a (n) */
    double *b_m = nullptr;  /* caller's b (n-1) */

    ZMatrix *Q = nullptr;    /* view of the caller's Q; n x n after blkTri */
    ZMatrix *M = nullptr;    /* p x p view of a diagonal block */
    ZMatrix *B = nullptr;    /* p x p view of a subdiagonal block */
    Complex **M_m = nullptr; /* nb diagonal blocks of T_b */
    Complex **B_m = nullptr; /* nb-1 subdiagonal blocks of T_b */
};

/* The calling thread's record. It is defined here, inline, rather than
 * declared extern: every translation unit then sees that it is constant-
 * initialized and reaches it directly. An extern thread_local of a class
 * with default member initializers is reached through a wrapper that first
 * tests a weak reference to an initialization function nobody defines; GCC's
 * null check of -fsanitize=undefined after that wrapper reads the flags of
 * that test and reports every access as a member access within a null
 * pointer. */
inline thread_local TriShared tri;

/* The stages the reductions report their progress under (callReport,
 * linalg/call.h): the public ZCSTRD_STAGE_* numbers. zcstrd's stages
 * report once per block step and every kTriProgressEvery Lanczos steps. */
enum { kTriBlockStage = 0, kTriLanczosStage = 1, kTriProgressEvery = 32 };

}  // namespace zentrova

#endif
