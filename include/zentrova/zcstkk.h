/* zcstkk: the k largest Takagi values and vectors of a complex symmetric
 * operator, through its product alone.
 *
 *     A conj(w_j) = sigma(j) w_j,   j = 1 .. k,   W^H W = I,
 *     sigma(1) >= sigma(2) >= ... >= sigma(k) >= 0,
 *
 * where A = A^T (complex symmetric, not Hermitian) of order N is known only
 * through the caller's product Y = A X for N x p blocks X. The sigma are
 * the k largest singular values of A; column j of W is a Takagi vector.
 * zcstkkHankel, zcstkkSparse and zcstkkDense supply the product for a
 * Hankel matrix given by its samples, a sparse matrix in compressed columns
 * and a dense matrix; they then call zcstkk.
 *
 * Method. A thick-restarted block Lanczos iteration for the Takagi problem,
 * with full reorthogonalization. The basis Q (N x m at most, Q^H Q = I)
 * grows by blocks of p columns: the product Y = A conj(Q_j) of the newest
 * block is orthogonalized against the whole basis and the block's earlier
 * columns by classical Gram-Schmidt, twice at least (and again while a
 * pass cancels more than half of the column): with p = 1 the first pass
 * subtracts the couplings T already holds (the three-term or arrow
 * entries, then alpha = q_j^H y), and one pass over the whole basis
 * follows; with p > 1 two passes of matrix products take the block against
 * the basis, then each column its block's earlier ones. A single pass where
 * half the column cancels copies the basis's loss of orthogonality into the
 * new column, doubled, and over hundreds of restarts that grew to O(1)
 * (values above ||A||); the kept vectors are also orthonormalized again
 * every 8 restarts, and each vector is normalized by a compensated norm,
 * so that max |Q^H Q - I| stays within 10 eps sqrt(m) at any N. This gives
 * the next block and its upper triangular coupling, so that
 *     A conj(Q) = Q T + R E^T,   T = Q^H A conj(Q) = T^T,
 * R the residual block and E the last p columns of the identity. T is
 * complex symmetric, block tridiagonal after a fresh start and arrow-shaped
 * after a restart. When the basis is full, the small Takagi factorization
 * T = V Sigma V^T (zcstkf) gives the Ritz pairs (sigma_j, Q v_j), and
 *     A conj(Q V) = (Q V) Sigma + R E^T conj(V),
 * so the residual of pair j is ||R E^T conj(v_j)||, read from the last p
 * rows of V without a product. The best k' > k Ritz vectors are kept, the
 * basis restarts from them and R, and the iteration goes on until the k
 * largest pairs meet the tolerance. Unlike zcstrd's stages, which run to
 * the full order N and keep their basis semi-orthogonal by partial
 * reorthogonalization, this loop holds at most m << N vectors, kept
 * orthogonal to working accuracy at O(N m p) a block.
 * Breakdown: where a column of the residual block has a remainder of at
 * most sqrt(N) eps ||A|| after its orthogonalization (||A|| estimated by
 * the largest product column; an invariant subspace has been found, or a
 * value repeats more often than p), it is replaced by a random direction
 * orthogonalized against the basis, with zero coupling. A block
 * of p > 1 finds a value of multiplicity up to p with its whole space; with
 * p = 1 the second copy of a repeated value is found only through rounding
 * and breakdowns, late or not at all.
 * The estimates are checked after every block; they must meet the
 * tolerance with room for the rounding they do not see (sqrt(N) eps
 * ||A||, ||A|| estimated by the largest product column). The loop stops
 * short of the cap as a stagnation (INFO = 5) where every estimate lies at
 * that rounding floor (2 sqrt(N) eps ||A||) or the largest has not halved
 * over 100 restarts: a larger cap would not help there. Finally the k
 * returned vectors are multiplied once more (k columns, counted in
 * stats->products) and the true residuals ||A conj(w_j) - sigma(j) w_j||
 * are returned; `converged` counts from the front the pairs that meet the
 * tolerance by those true residuals (a tolerance near eps that the
 * rounding of the product does not allow ends with INFO = 5).
 * Small orders: where m + p > N a basis would span the whole space; A is
 * then formed by products with the N unit vectors (counted), its symmetric
 * part factored by zcstkf, and the k leading pairs checked as above.
 * Measured (bench/takagi_k_bench.cpp, one core of a loaded machine, the
 * Hankel matrix of three damped exponentials and noise): N = 1e5, k = 10
 * in 1.2 s and 116 products, k = 20 in 2.4 s and 195; N = 1e6, k = 10 in
 * 12.6 s and 106, k = 20 in 25.5 to 28 s and 191; resident 102, 148, 910
 * and 1369 MB (the samples and W included). Before the second pass and the
 * values' bound the same runs took 0.9 to 1.1 s and 112 products at
 * N = 1e5, k = 10 (bench/README.md compares both with svds).
 *
 * Scale. Every product is scaled by one power of two, fixed by the largest
 * entry of the first one, so that the iteration works on numbers near 1
 * whatever the size of A's entries; sigma and the residuals are scaled back.
 * Values and residuals then overflow only where sigma_1 itself does.
 *
 * Memory: about N (m + 2p) complex numbers for the basis, the block and the
 * product's input, plus O(m^2) for the small problem, through the library's
 * allocation routine, all released before the call returns (zcstkkHankel:
 * O(L p) more for its transforms, L >= 2N - 1; zcstkkSparse: a copy of the
 * matrix for the check of 'A').
 *
 * Accuracy of the values. With the default tolerance a pair also waits
 * until its residual r satisfies r^2 / gap <= N eps sigma_1 (gap: to the
 * nearest Ritz value outside its cluster, those whose distance exceeds the
 * two residuals), or r lies at the rounding floor: a Ritz value is within
 * about r^2 / gap of A's value, so every returned value is then within a
 * few N eps sigma_1 of the dense one even among the close values of a
 * noise floor, where sqrt(eps) sigma_1 alone leaves up to about 14 N eps.
 * A tolerance given explicitly asks the residuals alone.
 *
 * Arguments follow the LAPACK calling convention (scalars by address);
 * matrices are column-major.
 *
 *  n        (in) int*, the order N of A. N >= 2.
 *  k        (in) int*, how many pairs: 1 <= k < N.
 *  product  (in) the caller's product (ZcstkkProduct), never NULL.
 *  user     (in) handed to product unchanged; may be NULL.
 *  options  (in) ZcstkkOptions, or NULL for the defaults (zcstkkDefaults).
 *  sigma    (out) double array, k. The values, descending.
 *  W        (out) Complex array, LDW x k. Column j the Takagi vector of
 *           sigma(j); rows N+1 .. LDW are not touched.
 *  ldw      (in) int*, LDW >= N.
 *  residual (out) double array, k. residual(j) = ||A conj(w_j) -
 *           sigma(j) w_j||_2, absolute, from the final product.
 *  stats    (out) ZcstkkStats, or NULL. Written on INFO = 0, 2, 3, 4 and 5.
 *  info     (out) int*.
 *           =  0: success: all k pairs meet the tolerance;
 *           = -1: N < 2;
 *           = -2: k < 1 or k >= N;
 *           = -3: product is NULL;
 *           = -5: an option is out of range (see ZcstkkOptions);
 *           = -8: LDW < N;
 *           =  1: the working storage could not be obtained;
 *           =  2: not every pair met the tolerance within the cap on the
 *                 products: the first stats->converged pairs did; sigma, W
 *                 and residual hold all k best approximations found, and
 *                 residual says how good each is;
 *           =  3: the product returned nonzero, or a value that is not
 *                 finite (NaN or infinity) in Y: the call stopped at once;
 *                 sigma and residual are not written, W may hold
 *                 anything;
 *           =  4 (ZCSTKK_STOPPED): options->progress asked the call to
 *                 stop: as for 3, and no product is made after the
 *                 request;
 *           =  5 (ZCSTKK_STAGNATED): the residuals stopped decreasing
 *                 before every pair met the tolerance, so that a larger
 *                 cap would not help: the estimates of all k pairs lie at
 *                 the rounding floor (about 2 sqrt(N) eps ||A||), or the
 *                 largest has not halved over 100 restarts, or they met
 *                 the tolerance while the final product's residuals did
 *                 not (the product's own rounding is larger than the
 *                 allowance), or the dense route for small orders did not
 *                 meet it. Outputs as for 2. What helps: a tol above the
 *                 returned residual(j) / sigma(1), or (where the largest
 *                 estimate stalled) a larger m or p.
 *           Arguments are checked in order; nothing is printed. On INFO < 0
 *           and INFO = 1 nothing is written (stats neither).
 *
 * Threads: the state of a call lives in its own storage and its random
 * directions come from a generator of its own (options->seed): two calls
 * may run in two threads at once (with an OpenBLAS they take turns, as every
 * entry of the library does: zentrova/zcstrd.h).
 * product is called from the calling thread only, never at the same time
 * twice in one call; a library call made from inside it is a call of its
 * own and leaves the call that runs the product as it was. */
#ifndef ZENTROVA_ZCSTKK_H
#define ZENTROVA_ZCSTKK_H

#include <zentrova/complex.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's product Y = A X for the N x p block X (column-major,
 * leading dimension ldx >= N) into Y (leading dimension ldy >= N). It
 * returns 0 on success; any other value stops zcstkk with INFO = 3. X is
 * not to be written, and Y is fully overwritten (its old contents are
 * undefined). */
typedef int (*ZcstkkProduct)(void *user, int n, int p, const Complex *X, int ldx, Complex *Y,
                             int ldy);

/* Options of a call; every zero field means its default. A field out of
 * range gives INFO = -5 (the position of options in zcstkk; the same
 * field's position in the three ready-made entries). */
typedef struct ZcstkkOptions {
    /* Block size: 1 <= p <= N - k. 0: 1, the fewest products for distinct
     * values; give p >= the largest multiplicity to be found whole. */
    int p;
    /* Bound on the basis size: k + p <= m <= N. 0: 2k + max(20, 8p)
     * rounded up to a multiple of p, at most N (and at least k + p). The
     * memory grows with it; so does the speed of convergence where the
     * largest values lie close together. */
    int m;
    /* Tolerance: 0 <= tol < 1, finite. 0: sqrt(eps) = 2^-26.5 (about
     * 1.05e-8), and the values' own bound too (see Accuracy of the values
     * above). Pair j has converged when ||A conj(w_j) - sigma(j) w_j||
     * <= tol sigma(1). */
    double tol;
    /* Cap on the columns multiplied during the iteration (the sum of p over
     * the product calls, the k columns of the final check not counted):
     * >= 0. 0: 500 m. The iteration stops before a block that would exceed
     * it, but not before the basis holds k vectors (ceil(k / p) blocks);
     * for small orders (m + p > N, see Method) the N products of the dense
     * route are not capped. */
    long long maxProducts;
    /* Seed of the start block and of the fresh directions at breakdowns;
     * any value (0 included) gives one fixed, repeatable sequence. */
    unsigned long long seed;
    /* Called from the calling thread before each product (those of the
     * final check included) with the columns multiplied so far and
     * progressData; a nonzero return stops the call with INFO =
     * ZCSTKK_STOPPED. NULL: not called. It must not call the library. */
    int (*progress)(long long products, void *progressData);
    void *progressData;
} ZcstkkOptions;

/* INFO of a call that its progress function stopped. */
#define ZCSTKK_STOPPED 4
/* INFO of a call whose residuals stopped decreasing short of the
 * tolerance (see INFO = 5 in zcstkk's documentation). */
#define ZCSTKK_STAGNATED 5

/* Sets every field to its default: zero. */
void zcstkkDefaults(ZcstkkOptions *options);

/* What a call did. */
typedef struct ZcstkkStats {
    long long products; /* columns multiplied, the final check included */
    long long calls;    /* product calls */
    int restarts;       /* thick restarts */
    int converged;      /* the first `converged` pairs meet the tolerance */
    double maxResidual; /* max over those pairs of residual(j) / sigma(1)
                           (0 when none, or when sigma(1) = 0) */
} ZcstkkStats;

void zcstkk(const int *n, const int *k, ZcstkkProduct product, void *user,
            const ZcstkkOptions *options, double *sigma, Complex *W, const int *ldw,
            double *residual, ZcstkkStats *stats, int *info);

/* zcstkkHankel: the same for the Hankel matrix H(i, j) = c(i + j),
 * i, j = 0 .. N-1 (0-based), from nc >= 2N - 1 samples c (the samples after
 * the first 2N - 1 are not read). H is never formed: the products are
 * correlations by FFT (FFTW), of a length L >= 2N - 1 that FFTW transforms
 * fast, O(p L log L) a block, with plans made once per call. Plan creation
 * and destruction are serialized by a lock of the library, so calls may run
 * in several threads (a program that makes FFTW plans of its own in other
 * threads at the same time must call fftw_make_planner_thread_safe).
 * INFO as zcstkk's, with
 *           = -3: an entry of c (among the first 2N - 1) is not finite;
 *           = -4: nc < 2N - 1 (checked before the entries of c);
 * and the options at position 5, LDW at 8. */
void zcstkkHankel(const int *n, const int *k, const Complex *c, const long long *nc,
                  const ZcstkkOptions *options, double *sigma, Complex *W, const int *ldw,
                  double *residual, ZcstkkStats *stats, int *info);

/* zcstkkSparse: the same for a sparse A in compressed columns, 0-based:
 * the entries of column j (0 .. N-1) are values[colptr[j] .. colptr[j+1]-1]
 * in the rows rowind[colptr[j] .. colptr[j+1]-1] (any order; entries
 * repeated in a position are summed). uplo: 'L' the lower triangle is
 * stored (rows >= column), 'U' the upper (rows <= column), the other
 * implied by symmetry; 'A' both, checked symmetric within zcstkf's
 * tolerance (2 N eps times the largest part, include/zentrova/takagi.h).
 * Compressed rows of a symmetric matrix are the same arrays: pass them as
 * they are ('L' for the rows' lower triangle becomes 'U'). INFO as
 * zcstkk's, with
 *           = -3: uplo is not 'L', 'U' or 'A' (lower case accepted);
 *           = -4: colptr[0] != 0 or colptr decreases;
 *           = -5: a row index outside 0 .. N-1, or outside the stored
 *                 triangle;
 *           = -6: a value is not finite, or with 'A' the matrix is not
 *                 symmetric;
 * and the options at position 7, LDW at 10. */
void zcstkkSparse(const int *n, const int *k, const char *uplo, const long long *colptr,
                  const int *rowind, const Complex *values, const ZcstkkOptions *options,
                  double *sigma, Complex *W, const int *ldw, double *residual, ZcstkkStats *stats,
                  int *info);

/* zcstkkDense: the same for a dense A (LDA x N, both triangles held), by
 * matrix products, for comparison with the others. INFO as zcstkk's, with
 *           = -3: an entry of A is not finite, or A is not symmetric within
 *                 zcstkf's tolerance;
 *           = -4: LDA < N (checked before the entries of A);
 * and the options at position 5, LDW at 8. */
void zcstkkDense(const int *n, const int *k, const Complex *A, const int *lda,
                 const ZcstkkOptions *options, double *sigma, Complex *W, const int *ldw,
                 double *residual, ZcstkkStats *stats, int *info);

#ifdef __cplusplus
}
#endif

#endif
