/* zcttkf: Takagi factorization of a complex symmetric tridiagonal matrix
 * (and zcstkf, below, of a dense one).
 *
 *     T = V * diag(sigma) * V^T,   V unitary (V^H V = I),
 *     sigma(1) >= sigma(2) >= ... >= sigma(N) >= 0,
 *
 * where T = T^T is tridiagonal with complex diagonal a(1..N) and real
 * nonnegative off-diagonal b(1..N-1), as zcstrd produces it. The sigma are
 * the singular values of T; column j of V is a Takagi vector,
 * T * conj(v_j) = sigma(j) * v_j.
 *
 * Method. Values only: T is reduced to a real bidiagonal matrix by unitary
 * rotations from both sides (band bidiagonalization), whose singular values
 * are computed by the dqds iteration; O(N^2).
 * Values and vectors: T is first split where an off-diagonal b(k) is at
 * most eps ||T||_inf (an unreduced tridiagonal block has no singular value
 * more than twice, so large null spaces and exact clusters arrive as many
 * small blocks), and each block is factored by one of two methods.
 * (1) From its SVD: the band bidiagonalization and DBDSDC (DBDSQR where
 * DBDSDC does not converge, as on some large exact clusters) give
 * T = X Sigma Y^H; a single value's Takagi vector is x_j times the
 * square root of the phase of x_j^H T conj(x_j); values at or below the
 * null tolerance 4 N eps ||T||_inf are taken the same way, one by one (any
 * orthonormal basis of their span serves); consecutive values closer than
 * 1e-3 relative to the larger form a cluster, whose vectors X_c take a
 * Rayleigh-Ritz step for the Takagi problem (the real symmetric form of
 * X_c^H T conj(X_c), order 2k, by DSYEVD; where the cluster's values are
 * equal to working precision, X_c^H T conj(X_c) / sigma is unitary and
 * symmetric, and a real symmetric eigenproblem of order k gives its square
 * root). O(N^3) whatever the singular values. A block whose values are all
 * equal (T / sigma unitary to working precision, as from A = U U^T; checked
 * from T's entries in O(N)) takes that square root of T itself, with no SVD:
 * the eigenproblem is then tridiagonal.
 * (2) For a block without null values and without more than 16 values in
 * a row closer than sqrt(eps) ||T|| to the next, where it is faster
 * (O(N^2) plus a Cholesky QR): with
 * T = R + i S (R, S real), the real symmetric matrix
 *     H = [[R, S], [S, -R]]   (order 2N, eigenvalues +-sigma(j))
 * has, for sigma > 0, the eigenvector [x; y] of +sigma exactly when x + i y
 * is a Takagi vector of sigma. With rows and columns interleaved
 * (x_1, y_1, x_2, y_2, ...) H is a band matrix of half-bandwidth 2. The
 * values are computed as above; the eigenvectors of H by inverse iteration
 * on the band matrix (O(N) per vector, vectors of shifts closer than
 * sqrt(eps) ||T|| kept orthogonal during the iteration); the complex vectors
 * x + i y are orthogonalized against those of nearby and of small singular
 * values, or, where that is cheaper, all together by a Cholesky QR; each
 * cluster of singular values closer than sqrt(eps) ||T|| takes a
 * Rayleigh-Ritz step on its vectors. Measured (one core, n = 1024): a
 * random T 0.15 s; sigma_i = 2^-i, rank 5, half zeros, the identity and four
 * exact clusters from a reduction well under that (tests/kernels/
 * tridiag_takagi_bench.cpp), where inverse iteration alone grew like N^4.
 * Held memory about 3.5 N^2 complex numbers for the largest block plus N^2.
 * In (1) the band bidiagonalization's left rotations are kept and applied
 * to the bidiagonal's singular vectors a block of columns at a time, X
 * without an explicit Q. With a BLAS that runs t > 1 threads, the inverse
 * iteration's clusters, those rotations' blocks of columns and the tiles of
 * the large matrix products run on t threads of the library's own, while
 * the BLAS itself runs on one (its sums would otherwise change with t);
 * sigma and V are the same on any number (while no other thread is inside
 * the library at the same time: the BLAS's setting is one per process).
 *
 * Accuracy (tests/test_takagi_tridiag.cpp, every kind from zero and diagonal
 * through repeated, graded and near overflow and underflow):
 * |sigma(j) - sigma_j(T)| <= 10 N eps sigma(1), and with vectors
 * ||V^H V - I||_F / (N eps) <= 30 and ||T - V Sigma V^T||_F /
 * (N ||T||_F eps) <= 30.
 *
 * Scale. A T whose largest entry (max(|Re|, |Im|)) lies outside
 * [2^-484.5, 2^484.5], about [1.5e-146, 6.7e145], is factored scaled by a
 * power of two (exactly, into a copy of its 2N entries) and sigma is
 * scaled back, so that values and vectors are computed from the smallest
 * subnormal to the largest double (tests/test_scaling.cpp). Singular
 * values among the subnormals come back rounded to their spacing
 * (2^-1074); sigma(1) <= ||T||_inf overflows only where it exceeds the
 * largest double.
 *
 * Arguments follow the LAPACK calling convention (scalars by address);
 * matrices are column-major.
 *
 *  jobv  (in) char*. 'N': singular values only, V is not referenced;
 *        'V': singular values and V. Lower case is accepted.
 *  n     (in) int*, the order N of T. N >= 0; N = 0 returns at once.
 *  a     (in) Complex array, N. The diagonal of T; every entry finite.
 *  b     (in) double array, N-1 (not referenced when N <= 1). The
 *        off-diagonal of T; every entry finite and >= 0.
 *  sigma (out) double array, N. The singular values, descending.
 *  V     (out) Complex array, LDV x N. With jobv = 'V' the unitary Takagi
 *        vectors, column j for sigma(j). Not referenced with jobv = 'N'.
 *  ldv   (in) int*, leading dimension of V. With jobv = 'V',
 *        LDV >= max(1, N); not referenced with jobv = 'N'.
 *  info  (out) int*.
 *        =  0: success;
 *        = -1: jobv is neither 'N' nor 'V';
 *        = -2: N < 0;
 *        = -3: an entry of a is not finite;
 *        = -4: an entry of b is negative or not finite;
 *        = -7: LDV < max(1, N) with jobv = 'V';
 *        =  1: the working storage could not be obtained (with vectors also
 *              when 2N does not fit an int);
 *        =  2: an iteration did not converge (the bidiagonal singular value
 *              iteration, or with vectors the inverse iteration), or the
 *              vectors could not be orthonormalized; not observed.
 *        On INFO != 0 nothing is printed and sigma and V are not written.
 *
 * Memory: the call obtains its working storage through the library's
 * allocation routine and releases all of it before it returns. The state of
 * a call lives in that storage: two calls may run in two threads at once. */
#ifndef ZENTROVA_TAKAGI_H
#define ZENTROVA_TAKAGI_H

#include <zentrova/complex.h>
#include <zentrova/zcstrd.h>

#ifdef __cplusplus
extern "C" {
#endif

void zcttkf(const char *jobv, const int *n, const Complex *a, const double *b, double *sigma,
            Complex *V, const int *ldv, int *info);

/* zcstkf: Takagi factorization of a dense complex symmetric matrix.
 *
 *     A = W * diag(sigma) * W^T,   W unitary (W^H W = I),
 *     sigma(1) >= sigma(2) >= ... >= sigma(N) >= 0,
 *
 * where A = A^T (complex symmetric, not Hermitian). The sigma are the
 * singular values of A; column j of W is a Takagi vector,
 * A * conj(w_j) = sigma(j) * w_j.
 *
 * Methods (options->method). ZCSTKF_HOUSEHOLDER, the default (also with
 * NULL options): the Householder congruence zcshtrd (zentrova/zcshtrd.h)
 * reduces a copy of A to A = U T U^T with U unitary to working precision,
 * deterministically; zcttkf factors T = V Sigma V^T; zcshmtr forms
 * W = U V. About 16/3 N^3 flops for T, mostly in matrix products, and
 * 8 N^3 more for W; held memory N^2 complex numbers (2 N^2 with vectors)
 * plus N times the reduction's block size. For the values alone from
 * N = 1792 on (on one BLAS thread; on t >= 2 threads from
 * 2560 + 128 (t - 2), as the second stage runs on one), T comes from the
 * two-stage form of the same congruence (dense to a band of half-bandwidth
 * 32 by block reflectors, then bulge chasing), faster there (on one core
 * 17% at N = 2048, 46% at 4096) and with the same accuracy; it holds
 * 2 N 32 + 2 32^2 complex numbers beside the copy of A. p, the seed, the policy and the
 * kernels do not apply to it (p is still checked). Measured at N = 1024 on
 * one core: the values in a third of ZGESDD's time, values and W in about
 * 35% of ZGESDD's with U and V (bench/README.md).
 * ZCSTKF_LANCZOS: zcstrdx reduces A = U T U^T, U = Q P, with block size p
 * from a fixed real orthonormal start block (a uniform random block of a
 * seed of the routine's own, orthonormalized by QR: the library's
 * generator is not touched by it); zcttkf factors T = V Sigma V^T; and
 * W = Q (P V) by two matrix products. Work about that of zcstrdx plus
 * 16 N^3 flops for W; held memory 3 N^2 complex numbers with vectors (2 N^2
 * without) plus that of the two stages. Slower than the Householder method
 * on a dense A; it is there for callers who want the Lanczos reduction's
 * own behaviour (its seeds, its policies) or compare the two. An A whose largest entry lies
 * outside [2^-969, 2^969] (about [2e-292, 5e291]) is factored as a copy
 * scaled by a power of two (N^2 complex numbers more), exactly, so that T
 * reaches the tridiagonal stage unrounded; sigma is scaled back, W does
 * not depend on the scale. Values and vectors are then computed from the
 * smallest subnormal to the largest double, the same accuracy measured
 * (tests/test_scaling.cpp), sigma among the subnormals rounded to their
 * spacing.
 *
 * Accuracy. The Householder method: U and W unitary to working precision;
 * measured over the same kinds as below (tests/test_takagi.cpp):
 * max |W^H W - I| / (N eps) <= 1.4 and ||A - W Sigma W^T||_F /
 * (N ||A||_F eps) <= 2 (the largest, 1.9, at N = 2), values within
 * 10 N eps sigma(1).
 * The Lanczos method: with the full policy (options->policy = ZCSTRD_FULL)
 * U is unitary to working precision, and so is W. Measured over random matrices
 * and structured families with clustered, repeated and zero singular values
 * (tests/test_takagi.cpp, N = 1 .. 256): max |W^H W - I| / (N eps) <= 1.4
 * and ||A - W Sigma W^T||_F / (N ||A||_F eps) <= 2.9 (the largest for
 * singular values that decay geometrically, sigma_i = 2^-(i-1), through
 * the tridiagonal stage's null tolerance). With the partial policy W is
 * only as orthogonal as U: semi-orthogonal, max |W^H W - I| up to a few
 * sqrt(eps) (about 1e-8), and the residual correspondingly larger; use it
 * for the values, or where that suffices. Without options (NULL) the policy
 * is full when W is asked for and partial for the values alone. Under either policy the values
 * agree with a dense SVD's of A to within 10 N eps sigma(1) (measured: at
 * most 2.3 N eps sigma(1)).
 *
 * Symmetry. A is accepted as symmetric when, componentwise
 * (|z| = max(|Re z|, |Im z|)),
 *     max_{i,j} |A(i,j) - A(j,i)| <= 2 N eps max_{i,j} |A(i,j)|,
 * eps = 2^-53: exact symmetry and the rounding of a product X D X^T pass,
 * a matrix that is not symmetric fails by orders of magnitude. Both
 * triangles are read; the factorization is that of the lower triangle's
 * matrix to that tolerance.
 *
 * Arguments follow the LAPACK calling convention (scalars by address);
 * matrices are column-major.
 *
 *  jobw    (in) char*. 'N': singular values only, W is not referenced;
 *          'V': singular values and W. Lower case is accepted.
 *  n       (in) int*, the order N of A. N >= 0; N = 0 returns at once.
 *  A       (in) Complex array, LDA x N; both triangles hold A. Not modified.
 *  lda     (in) int*, LDA >= max(1, N).
 *  p       (in) int*, the block size of the Lanczos reduction: p > 0
 *          dividing N, or 0 for zcstkfBlockSize(N). Checked, but not used,
 *          by the Householder method.
 *  sigma   (out) double array, N. The singular values, descending.
 *  W       (out) Complex array, LDW x N. With jobw = 'V' the Takagi vectors,
 *          column j for sigma(j); rows N+1 .. LDW are not touched. Not
 *          referenced with jobw = 'N'.
 *  ldw     (in) int*. With jobw = 'V', LDW >= max(1, N); not referenced
 *          with jobw = 'N'.
 *  options (in) the method, and for the Lanczos method the options of
 *          zcstrdx (seed, policy, kernels, threads); or NULL for the
 *          defaults: the Householder method, the BLAS library's threads.
 *          With the Lanczos method given options are used as they are: a
 *          zeroed record with method = ZCSTKF_LANCZOS means the partial
 *          policy for W too.
 *  info    (out) int*.
 *          =  0: success;
 *          = -1: jobw is neither 'N' nor 'V';
 *          = -2: N < 0;
 *          = -3: an entry of A (rows and columns 1 .. N) is not finite;
 *          = -4: LDA < max(1, N);
 *          = -5: p < 0, or p > 0 does not divide N;
 *          = -8: LDW < max(1, N) with jobw = 'V';
 *          = -9: an option is out of range (as zcstrdx's INFO = -13, or an
 *                unknown method);
 *          =  1: the working storage could not be obtained (also when the
 *                tridiagonal stage could not obtain its own);
 *          =  2: a stage failed to converge or ended early; not observed;
 *          =  3: A is not symmetric within the tolerance above;
 *          =  ZCSTKF_STOPPED (4): options->progress asked the call to stop
 *                (zentrova/zcstrd.h; below).
 *          The scalar arguments are checked first (-1, -2, -4, -5, -8, -9,
 *          in that order), then A (-3, then 3). On INFO != 0 nothing is
 *          printed and sigma and W are not written.
 *
 * Progress (options->progress, zentrova/zcstrd.h). The reduction reports
 * as zcstrdx does (ZCSTRD_STAGE_BLOCK and ZCSTRD_STAGE_LANCZOS) or, with
 * the Householder method, before each of its panels
 * (ZCSTRD_STAGE_HOUSEHOLDER); then zcstkf reports the start of the
 * factorization of T (ZCSTKF_STAGE_TRIDIAGONAL, done = 0) and, with
 * jobw = 'V', of the forming of W (ZCSTKF_STAGE_VECTORS, done = 0). A
 * nonzero answer inside the reduction stops the call at that report. The
 * factorization of T and the forming of W are not interrupted: an answer
 * at the start of the factorization of T stops the call when it ends,
 * before W is formed (with jobw = 'N' nothing is left then, and the call
 * returns its result with INFO = 0); the start of the forming of W can no
 * longer stop it. A stopped call has released everything and written
 * nothing.
 *
 * Threads: as zcstrdx, two threads may run zcstkf at once on different
 * matrices. */
void zcstkf(const char *jobw, const int *n, const Complex *A, const int *lda, const int *p,
            double *sigma, Complex *W, const int *ldw, const ZcstrdOptions *options, int *info);

/* The block size zcstkf uses for p = 0: 64 when N >= 1024 and 64 divides
 * N, else 32 when it divides N (the fastest block sizes of the values
 * measured at N = 512 to 4096, single-threaded OpenBLAS); otherwise the
 * largest divisor of N not above 64 (N itself for N <= 64). For a prime
 * N > 64 that is 1, the faster of the two block sizes left: measured for
 * the values at N = 1021, 10.8 s at p = 1 and 15.5 s at p = N, against
 * 4.6 s at N = 1024 with p = 32. 0 for N <= 0. */
int zcstkfBlockSize(int n);

/* zcstkf's answer to a stopping progress function, and the stages it
 * reports besides those of the reduction. */
#define ZCSTKF_STOPPED 4
#define ZCSTKF_STAGE_TRIDIAGONAL 3
#define ZCSTKF_STAGE_VECTORS 4

/* What a zcstkfx call did (all zero unless INFO = 0). */
typedef struct ZcstkfStats {
    ZcstrdStats reduction;     /* the reduction's counters and stage times: zcstrdx's
                                  for the Lanczos method; for the Householder method
                                  only householderSeconds is set */
    double reductionSeconds;   /* wall time of the reduction to T, its copies and the
                                  start block included */
    double tridiagonalSeconds; /* wall time of the factorization of T (zcttkf) */
    double vectorsSeconds;     /* wall time of the forming of W (0 with jobw = 'N') */
    int blockSize;             /* the block size the Lanczos method used; 0 for the
                                  Householder method */
} ZcstkfStats;

/* zcstkfx: zcstkf with its intermediate results. The arguments 1 .. 9 and
 * INFO are zcstkf's; in addition
 *  a      (out) Complex array, N, or NULL: the diagonal of the tridiagonal
 *         T = U^H A conj(U) that the reduction reached (A = U T U^T).
 *  b      (out) double array, N-1, or NULL (not referenced for N <= 1):
 *         T's off-diagonal, real and nonnegative.
 *  stats  (out) the counters and times of the call, or NULL.
 * a, b and stats are written only on INFO = 0. zcstkf is zcstkfx with
 * a, b and stats NULL, bit for bit. */
void zcstkfx(const char *jobw, const int *n, const Complex *A, const int *lda, const int *p,
             double *sigma, Complex *W, const int *ldw, const ZcstrdOptions *options, Complex *a,
             double *b, ZcstkfStats *stats, int *info);

/* A workspace for callers that factor many matrices: storage the library
 * keeps from one call to the next, so that only the first call of a run of
 * calls of the same sizes obtains memory.
 *
 *     ZcstkfWorkspace *work = zcstkfWorkspaceCreate(0);
 *     for (...) zcstkfw("V", &n, A, &lda, &p, sigma, W, &ldw, NULL, work, &info);
 *     zcstkfWorkspaceFree(work);
 *
 * zcstkfw, zcstkfxw and zcttkfw are zcstkf, zcstkfx and zcttkf with a
 * workspace as their last argument before INFO (NULL: none, the entries
 * themselves), bit for bit the same results. Every array such a call
 * obtains (the factorization of T's included) comes from the workspace's
 * buffer while it fits; what does not fit comes from the heap as without
 * a workspace, and the workspace grows its buffer to the most the call
 * held at once before its next call. From the second call of the same
 * sizes on, no memory is obtained. A failure to grow leaves the buffer as
 * it was (the call then takes from the heap what does not fit); INFO = 1
 * still means the storage could not be obtained at all.
 *
 * One workspace serves one call at a time: a call that finds it in use by
 * another thread's call runs as the entry without a workspace. Workspaces
 * of their own let threads factor at once.
 *
 * zcstkfWorkspaceCreate: a workspace whose first call grows its buffer to
 *   `bytes` (0: to what that call needs); NULL when the record cannot be
 *   obtained. Nothing else is obtained before the first call.
 * zcstkfWorkspaceFree: releases it and its buffer (NULL is ignored); not
 *   while a call uses it.
 * zcstkfWorkspaceBytes: the bytes of its buffer now (0 for NULL). */
typedef struct ZcstkfWorkspace ZcstkfWorkspace;

ZcstkfWorkspace *zcstkfWorkspaceCreate(size_t bytes);
void zcstkfWorkspaceFree(ZcstkfWorkspace *work);
size_t zcstkfWorkspaceBytes(const ZcstkfWorkspace *work);

void zcttkfw(const char *jobv, const int *n, const Complex *a, const double *b, double *sigma,
             Complex *V, const int *ldv, ZcstkfWorkspace *work, int *info);
void zcstkfw(const char *jobw, const int *n, const Complex *A, const int *lda, const int *p,
             double *sigma, Complex *W, const int *ldw, const ZcstrdOptions *options,
             ZcstkfWorkspace *work, int *info);
void zcstkfxw(const char *jobw, const int *n, const Complex *A, const int *lda, const int *p,
              double *sigma, Complex *W, const int *ldw, const ZcstrdOptions *options, Complex *a,
              double *b, ZcstkfStats *stats, ZcstkfWorkspace *work, int *info);

/* zcstkf's check of A (N >= 1, LDA >= N; A, rows and columns 1 .. N): 0
 * when A passes, -3 when an entry is not finite, 3 when A is not symmetric
 * within the tolerance above. For a caller that checks A before it calls
 * something else (zcstrdx does not check symmetry). Prints nothing. */
int zcstkfCheckMatrix(int n, const Complex *A, int lda);

/* That check's tolerance for order N and largest part
 * largest = max_{i,j} max(|Re A(i,j)|, |Im A(i,j)|): 2 N eps largest,
 * eps = 2^-53. A passes when no |A(i,j) - A(j,i)|, measured the same way,
 * exceeds it. */
double zcstkfSymmetryTolerance(int n, double largest);

#ifdef __cplusplus
}
#endif

#endif
