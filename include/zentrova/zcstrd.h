/* zcstrd: unitary reduction of a complex symmetric matrix to complex
 * symmetric tridiagonal form.
 *
 *     A = U * T * U^T,   U = Q * P unitary (U^H U = I),
 *     U^H * A * conj(U) = T,
 *
 * where A = A^T (complex symmetric, not Hermitian), T is tridiagonal with
 * complex diagonal a(1..n) and real nonnegative off-diagonal b(1..n-1).
 *
 * Method. A Block Lanczos recurrence with block size p, started from the
 * orthonormal n x p block S, builds Q = [Q_1 ... Q_nb] (nb = n/p, Q_1 = S)
 * with Q^H A conj(Q) = T_b, complex symmetric block tridiagonal with p x p
 * diagonal blocks M_j and upper triangular subdiagonal blocks B_j:
 *     A conj(Q_j) = Q_{j-1} B_{j-1}^T + Q_j M_j + Q_{j+1} B_j.
 * A scalar Lanczos recurrence then reduces T_b to T = P^H T_b conj(P):
 *     T_b conj(p_k) = b_{k-1} p_{k-1} + a_k p_k + b_k p_{k+1},
 * started from p_1 = (1, ..., 1)/sqrt(n). Both stages keep their bases
 * semi-orthogonal by partial reorthogonalization: they carry cheap estimates
 * of the loss of orthogonality and reorthogonalize when one reaches sqrt(eps).
 *
 * Accuracy. U is unitary to semi-orthogonality: the elements of U^H U - I
 * are of the order of sqrt(eps) (a few times 1e-8), not of eps; T keeps A's
 * singular values to a few n eps sigma_1; and
 * ||U^H A conj(U) - T|| is correspondingly at most a small multiple of
 * (||U^H U - I|| + N eps) ||A||.
 *
 * All matrices are column-major with leading dimension n. Arguments follow
 * the LAPACK calling convention (scalars by address).
 *
 *  n     (in) int*, the order N of A. N > 0.
 *  A     (in) Complex array, N x N. The complex symmetric matrix; both
 *        triangles must hold it. Not modified.
 *  p     (in) int*, the block size p. p > 0 and p divides N. p = N is allowed
 *        (then T_b is A projected on S, one block).
 *  S     (in) Complex array, N x p, orthonormal columns (S^H S = I). Copied
 *        into the first p columns of Q; not modified.
 *  a     (out) Complex array, N. The diagonal of T.
 *  b     (out) double array, N-1 (may be a zero-length array when N = 1).
 *        The off-diagonal of T, real and nonnegative.
 *  Q     (out) Complex array, N x N. The block Lanczos basis; Q_1 = S.
 *  P     (out) Complex array, N x N. The Lanczos vectors p_1 .. p_N as
 *        columns; the whole transformation is U = Q * P.
 *  info  (out) int*.
 *        =  0: success;
 *        = -2: N <= 0;
 *        = -4: p <= 0, or N is not a multiple of p;
 *        =  1: a set-up routine could not obtain memory (its message has been
 *              printed; everything the call obtained has been released).
 *        On a negative INFO one message is printed and no output array is
 *        touched. No numerical condition is reported.
 *
 * Breakdowns and hard matrices. Where a Krylov space closes (A = c*I, a
 * diagonal or low-rank A, a zero A), the residual of a step is rounding
 * noise. Both stages then go on with fresh random directions, orthogonalized
 * twice against the whole basis, and set the coupling there exactly to zero
 * (the rows of B_j, or b(k) = 0): T splits, b stays real and nonnegative, U
 * stays unitary, and the reduction always reaches order N. The tests are
 * relative to ||A|| (n*eps*||A||_F in the block stage, n*eps*||T_b||_F in the
 * Lanczos stage), so they do not depend on the scale of A. Where the
 * estimates can be wrong, the stages measure: a residual far below ||A||, a
 * coupling block whose inverse would amplify the step's rounding, or a basis
 * that a hashed probe of all its inner products finds beyond what is
 * allowed, is orthogonalized against the whole basis; every new block gets a
 * local pass against the previous one, and the last two Lanczos vectors are
 * orthogonalized against everything. A matrix whose norm lies
 * outside about [1e-146, 1e146] is scaled by a power of two inside the
 * stages; one whose largest entry (max(|Re|, |Im|)) lies outside
 * [2^-969, 2^969], about [2e-292, 5e291], is first copied scaled by a
 * power of two (exactly, up to entries below 2^-1022 times the largest
 * when A is scaled down; subnormal entries keep every bit they have) and
 * T is scaled back at the end (inside that range nothing is copied). The
 * reduction then runs at every magnitude from the smallest subnormal to
 * the largest double (tests/test_scaling.cpp). a and b lying among
 * the subnormals come back rounded to their spacing (2^-1074); they
 * overflow only where sigma_1(A), which bounds them, exceeds the largest
 * double. zcstrdLastStats reports how many fresh directions were needed.
 * Measured over structured families (prescribed singular values with one
 * dominant value, geometric decay, clusters, null spaces, repeated pairs;
 * Hankel; a 2D operator; diagonal, graded, low rank) and random matrices,
 * n = 64 .. 512, p = 1 .. n/4:
 *
 *   max|U^H U - I| / sqrt(eps)                           <= 2.2
 *   max|sigma_i(T) - sigma_i(A)| / (n eps sigma_1(A))    <= 6
 *   ||U^H A conj(U) - T||_F / ((||U^H U - I||_F + n eps) ||A||_F)  <= 0.9
 *
 * Early end. Only a residual that is not a number (a non-finite A) ends the
 * Lanczos recurrence early, at step k < N: a(1..k), b(1..k) and columns 1..k
 * of P are written; a(k+1..N), b(k+1..N-1) and columns k+1..N of P are set
 * to zero, INFO is 0, and the reduced order k is reported through
 * zcstrdLastStats (field `order`). The caller's arrays are never resized.
 *
 * How zcstrd differs from a LAPACK routine:
 *  - No leading dimensions: every matrix is column-major with leading
 *    dimension N (S with N), so it cannot work on a part of a larger array.
 *  - N >= 1: N = 0 is an illegal argument (INFO = -2), not a quick return.
 *  - INFO: -2 for N, -4 for p (also when p does not divide N), and 1 when the
 *    call could not obtain memory; LAPACK routines never allocate and have
 *    no such code.
 *  - Messages go to standard output with the C library's printf: the
 *    argument messages, and the name of the allocation that failed. XERBLA
 *    is not called, so a program's own XERBLA never sees zcstrd's arguments.
 *  - Memory: the call obtains its working storage with malloc and releases
 *    all of it before it returns; zcstrdWorkBytes(N, p) gives how much it
 *    holds at most.
 *  - Randomness: the orthogonality estimates carry random terms. Every call
 *    reseeds the library's own random generator from the calendar clock:
 *    with t = time() in seconds, the seed is (t, t, t, 1) mod 4096. There
 *    are only 4096 such seeds, and the clock comes back to each every
 *    4096 s (68 min 16 s): two calls on the same arguments give the same
 *    results when they start in the same second or a multiple of 4096 s
 *    apart, and otherwise results that differ at rounding level. A caller
 *    who needs calls with distinct random terms (or repeatable ones) gives
 *    each call its own seed through zcstrdx. The generator is the
 *    library's (LAPACK's ZLARNV/DLARNV with a seed of the library's): the C
 *    library's rand() is not touched, but a caller that draws from the
 *    library's generator finds its sequence moved.
 *  - Threads: the state of a call lives in storage of the calling thread,
 *    so calls in different threads do not share it, and the record that
 *    zcstrdLastStats reads is also one per thread: it reports the last
 *    call of the thread that asks, whatever other threads run meanwhile.
 *    Calls that follow each other are independent. */
#ifndef ZENTROVA_ZCSTRD_H
#define ZENTROVA_ZCSTRD_H

#include <stddef.h>

#include <zentrova/complex.h>
#include <zentrova/version.h>

#ifdef __cplusplus
extern "C" {
#endif

void zcstrd(const int *n, const Complex *A, const int *p, const Complex *S, Complex *a, double *b,
            Complex *Q, Complex *P, int *info);

/* The most bytes of heap memory a zcstrd call of order n with block size p
 * holds at one time (its working storage; the caller's arrays not counted).
 * It grows as O(n p). An A whose largest entry lies outside [2^-969, 2^969]
 * costs at most 16 n (n + 1) + 128 bytes more, its scaled copy, held during
 * the block stage. 0 when zcstrd would refuse n and p; SIZE_MAX when the
 * amount does not fit a size_t. Prints nothing. */
size_t zcstrdWorkBytes(int n, int p);

/* Work counters, stage times and outcome of the calling thread's last zcstrd call that
 * passed its argument checks (all zero when that call returned INFO = 1; a
 * call with a negative INFO leaves them as they were; all zero in a thread
 * that has made no such call). zcstrdx does not touch them. */
typedef struct ZcstrdStats {
    int order;                  /* order of T reached: N, or k < N after an early end
                                   (a residual that is not a number) */
    int blkSteps;               /* block Lanczos steps (block columns formed) */
    int blkReorthPasses;        /* block reorthogonalization passes */
    long long blkReorthBlocks;  /* block columns reorthogonalized against, summed over passes */
    int lanSteps;               /* scalar Lanczos steps */
    int lanReorthPasses;        /* scalar reorthogonalization passes */
    long long lanReorthVectors; /* Lanczos vectors reorthogonalized against, summed */
    int freshDirections;        /* fresh random directions started where a Krylov space
                                   closed: columns of Q plus Lanczos vectors */
    /* Wall time of each stage, in seconds (0 for a stage the call did not
     * run): the block stage with its set-up and teardown, the Lanczos stage
     * with its own, and the Householder congruence of zcstkf's Householder
     * method (zentrova/takagi.h), which zcstrd and zcstrdx never run. Their
     * sum is at most the wall time of the call. */
    double blkSeconds;
    double lanSeconds;
    double householderSeconds;
} ZcstrdStats;

void zcstrdLastStats(ZcstrdStats *stats);

/* zcstrdx: the expert entry. The same reduction as zcstrd, with leading
 * dimensions, a seed chosen by the caller, the statistics returned to the
 * caller, and a choice of reorthogonalization policy. zcstrd is zcstrdx with
 * leading dimensions N, the clock seed and the partial policy (bit for bit,
 * for the same seed).
 *
 *  n        (in) int*, N >= 1.
 *  A        (in) Complex array, lda x N; the complex symmetric matrix, both
 *           triangles. Not modified.
 *  lda      (in) int*, >= N.
 *  p        (in) int*, the block size: p > 0 and p divides N.
 *  S        (in) Complex array, lds x p, orthonormal columns. Not modified.
 *  lds      (in) int*, >= N.
 *  a, b     (out) as for zcstrd.
 *  Q        (out) Complex array, ldq x N; rows N+1 .. ldq are not touched.
 *  ldq      (in) int*, >= N.
 *  P        (out) Complex array, ldp x N; rows N+1 .. ldp are not touched.
 *  ldp      (in) int*, >= N.
 *  options  (in) the options below, or NULL for the defaults (every field
 *           zero).
 *  stats    (out) the work counters of this call, or NULL.
 *  info     (out) int*: 0 success; -k when argument k is illegal (-1 N,
 *           -3 lda, -4 p, -6 lds, -10 ldq, -12 ldp, -13 an option out of
 *           range); 1 when working storage could not be obtained;
 *           ZCSTRD_STOPPED (2) when options->progress asked to stop. Unlike
 *           zcstrd it prints nothing, and on a negative INFO no output is
 *           touched.
 *
 * Differences from zcstrd:
 *  - The seed: with useSeed = 1 the call starts the library's generator
 *    from seed[0..3] (LAPACK's: each in 0 .. 4095, seed[3] odd), so that a
 *    call can be repeated exactly, or concurrent and successive calls given
 *    distinct streams; with useSeed = 0 from the clock, as zcstrd (one of
 *    only 4096 seeds, the same for calls that start in the same second). Either way the library's generator is restored afterwards: a
 *    caller drawing from it finds its sequence where it left it.
 *  - Leading dimensions other than N cost a contiguous copy of that matrix
 *    (A in, Q and P out) for the duration of the call;
 *    zcstrdxWorkBytes includes them.
 *  - The policy: ZCSTRD_PARTIAL (partial reorthogonalization: U
 *    semi-orthogonal, max |U^H U - I| a few sqrt(eps)) or ZCSTRD_FULL (every
 *    new block and every Lanczos vector orthogonalized twice against all
 *    earlier ones: U unitary to working precision, ||U^H U - I||/(N eps) and
 *    ||U^H A conj(U) - T||/(N ||A|| eps) of order 1, at about twice the
 *    cost).
 *  - The kernels: ZCSTRD_BLOCKED (the default) does the same mathematics
 *    as zcstrd at level-3/level-2 speed: the reorthogonalizations against
 *    earlier blocks and Lanczos vectors gathered into ZGEMM/ZGEMV calls,
 *    the product with T_b in one pass over a band copy of it, the random
 *    terms of the estimates drawn in batches. Its results differ from
 *    ZCSTRD_UNBLOCKED (zcstrd's kernels: per block and per column) at
 *    rounding level only, with the same accuracy.
 *  - Threads: threads = k > 0 lets the BLAS library use at most k threads
 *    in this call (when it is a threaded OpenBLAS; otherwise ignored);
 *    0 leaves the library's setting. Either way the small level-1 and
 *    level-2 calls of the Lanczos stage run on one thread, since fanning
 *    them out only costs time; with the blocked kernels its products with
 *    many earlier Lanczos vectors at once (2 MB of P or more) run on the
 *    call's threads. OpenBLAS's number of threads is one for the whole
 *    process, and changing it while another thread is inside the BLAS is
 *    not safe: a call changes it only while no call of the library runs in
 *    another thread. While calls in several threads overlap, none changes
 *    it (each runs with the number in effect when the overlap began,
 *    whatever its k), and the number the process had before is put back
 *    when the last of them ends. A program that calls the BLAS itself must
 *    not change the number while such calls run.
 *  - Threads of the caller: the state of a call lives in storage of the
 *    calling thread, so two threads may run zcstrdx (and zcstkf) at once on
 *    different matrices; each thread has its own library generator. A
 *    single-threaded OpenBLAS build without locking (it reports itself as
 *    sequential) cannot be entered by two threads at once, and a threaded
 *    OpenBLAS has one number of threads for the whole process, by which it
 *    splits its sums: with either the library runs such calls one after
 *    another, so that each gives the bits it gives alone. With a BLAS that
 *    has no such setting (the reference BLAS) they run in parallel. A
 *    threaded BLAS's results can differ at rounding level from one number
 *    of threads to another (zcttkf's do not: zentrova/takagi.h). */
#define ZCSTRD_PARTIAL 0
#define ZCSTRD_FULL 1
#define ZCSTRD_BLOCKED 0
#define ZCSTRD_UNBLOCKED 1

typedef struct ZcstrdOptions {
    int useSeed; /* 0: seed from the clock; 1: from seed[] */
    int seed[4]; /* 0 .. 4095 each, seed[3] odd */
    int policy;  /* ZCSTRD_PARTIAL or ZCSTRD_FULL */
    int kernels; /* ZCSTRD_BLOCKED or ZCSTRD_UNBLOCKED */
    int threads; /* 0: the BLAS library's setting; k > 0: at most k threads */
    int method;  /* zcstkf's reduction (zentrova/takagi.h): ZCSTKF_HOUSEHOLDER (0, the
                    default) or ZCSTKF_LANCZOS; zcstrdx and pzcstrd ignore it */
    /* Progress reports and a way to stop the call (zcstrdx and zcstkf;
     * pzcstrd ignores both): NULL, or a function called as
     *     progress(stage, done, progressData)
     * with the stage (ZCSTRD_STAGE_*) and the share of it done, in [0, 1]
     * and increasing within a stage: once per block step, every 32 Lanczos
     * steps, and before every panel of the Householder congruence (which
     * runs unblocked, without reports, from zcshtrdCrossover() columns
     * left).
     * It returns 0 to let the call go on; any other value asks it to stop
     * at that report: the call then releases everything it obtained and
     * returns INFO = ZCSTRD_STOPPED (zcstrdx: its outputs partly written,
     * its stats zero) or ZCSTKF_STOPPED (zcstkf: nothing written). A stop
     * ends with its call: the next call of the thread runs as on a fresh
     * thread. It is called from the thread that made the call, never from
     * the library's own worker threads or the BLAS's, between the steps of
     * the computation, while the call holds the library's BLAS lock: it
     * must return, and it must not call the library itself. */
    int (*progress)(int stage, double done, void *progressData);
    void *progressData;
} ZcstrdOptions;

#define ZCSTKF_HOUSEHOLDER 0
#define ZCSTKF_LANCZOS 1

/* The stages a progress report names. zcstkf also reports the start of its
 * tridiagonal factorization and of the forming of W (zentrova/takagi.h). */
#define ZCSTRD_STAGE_BLOCK 0
#define ZCSTRD_STAGE_LANCZOS 1
#define ZCSTRD_STAGE_HOUSEHOLDER 2

/* zcstrdx's INFO when its progress function asked it to stop. */
#define ZCSTRD_STOPPED 2

void zcstrdx(const int *n, const Complex *A, const int *lda, const int *p, const Complex *S,
             const int *lds, Complex *a, double *b, Complex *Q, const int *ldq, Complex *P,
             const int *ldp, const ZcstrdOptions *options, ZcstrdStats *stats, int *info);

/* The most bytes a zcstrdx call with these sizes holds at one time: those
 * of zcstrd plus the copies its leading dimensions need (and, as for
 * zcstrd, the scaled copy of an A of extreme magnitude, which is not
 * counted). The band copy of
 * T_b that the blocked kernels hold in the Lanczos stage (N (p + 1)
 * elements) is counted. 0 for sizes zcstrdx would refuse, SIZE_MAX when
 * the amount does not fit. */
size_t zcstrdxWorkBytes(int n, int lda, int p, int lds, int ldq, int ldp);

/* The BLAS library as the library finds it loaded, for a caller that
 * shares it:
 * zcstrdBlasThreads: its current number of threads (OpenBLAS's setting for
 *   the whole process), or 0 when it has no such setting.
 * zcstrdBlasSerial: 1 when it cannot be entered by two threads at once (a
 *   single-threaded OpenBLAS without locking), 0 otherwise. The library's
 *   calls in several threads run one after another then, and also with a
 *   threaded OpenBLAS (Threads of the caller, above).
 * Neither prints anything nor changes the setting. */
int zcstrdBlasThreads(void);
int zcstrdBlasSerial(void);

#ifdef __cplusplus
}
#endif

#endif
