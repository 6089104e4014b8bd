/* Block stage of zcstrd: Block Lanczos with partial reorthogonalization.
 *
 * Given the complex symmetric A (n x n, A = A^T) and Q_1 = S (n x p,
 * S^H S = I), the recurrence
 *
 *     A conj(Q_j) = Q_{j-1} B_{j-1}^T + Q_j M_j + Q_{j+1} B_j,   j = 1 .. nb = n/p,
 *
 * builds the basis Q = [Q_1 .. Q_nb] (Q^H Q = I to working accuracy) and the
 * complex symmetric block tridiagonal T_b = Q^H A conj(Q), with diagonal
 * blocks M_j = Q_j^H A conj(Q_j) and upper triangular blocks B_j below the
 * diagonal (B_j^T above it). Q_{j+1} B_j is the thin QR factorization of the
 * residual; the Q_{j-1} term is absent for j = 1 and the Q_{j+1} term for
 * j = nb.
 *
 * In floating point the block columns lose orthogonality. The stage carries
 * p x p estimates W_k of Q_k^H Q_j, updated by a recurrence that mirrors the
 * block Lanczos recurrence plus random terms of rounding-error size, and when
 * an estimate element reaches sqrt(eps) it orthogonalizes the new residual
 * against a leading range Q_1 .. Q_reorthTo, on that step and again on the
 * next one (one pass each, the second covering one more block column).
 *
 * Storage. Blocks are numbered from 1; table entry k-1 holds block k, a
 * separate p x p column-major allocation. Block column Q_k is the n*p
 * elements of the caller's Q from element (k-1)*n*p. Everything the
 * iteration needs is allocated by blkTriInit; blkTri itself allocates
 * nothing (conjugated copies go through the kernels' workspace).
 *
 * Breakdown. When the residual of a step loses rank against ||A|| (a
 * diagonal element of its QR factor B_j at most n*eps*||A||_F: the block
 * Krylov space has closed in that direction, as for A = c*I, a diagonal or a
 * low-rank A), its lost columns are rounding noise, which reorthogonalizing
 * cannot turn into a direction orthogonal to the basis. The stage then
 * continues with fresh random directions, orthogonalized twice against the
 * whole basis, and sets those rows of B_j exactly to zero: T_b splits there.
 * The estimates restart as after a reorthogonalization. The same rebuild
 * serves a residual that is only small (below sqrt(eps)*||A||_F: its
 * direction is inaccurate beyond semi-orthogonality), and a new block that
 * a cheap random probe of all inner products Q_k^H Q_{j+1} finds beyond
 * semi-orthogonality, which the estimates can miss for spectra far from
 * random. Random matrices meet none of these cases.
 *
 * Scale. A matrix with ||A||_F outside about [1e-146, 1e146] is scaled by a
 * power of two in every product with A, so that the estimate recurrences,
 * which multiply B blocks with one another, neither overflow nor underflow;
 * T_b is then the scaled one and the Lanczos stage scales a and b back.
 *
 * One block (n = p): there is no recurrence to run. Q = S, M_1 = S^H A conj(S),
 * and there are no B blocks and no estimates; the B table is then an empty
 * (zero-length) allocation.
 *
 * Hand-over: blkTriFree leaves tri.Q (the caller's Q as n x n), tri.M,
 * tri.B, tri.M_m and tri.B_m for the Lanczos stage, whose teardown releases
 * them. */
#include "zcstrd/blktri.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "linalg/call.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/vector.h"
#include "zcstrd/entry.h"
#include "zcstrd/kernels.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

/* Scale of the random term of the newest estimate, p*eps*kNewestNoise: the
 * rounding error that the QR factorization leaves between Q_{j+1} and the
 * earlier columns, relative to B_1. */
const double kNewestNoise = 0.6;
/* Scale of the random term of an earlier estimate, eps*kEarlierNoise:
 * rounding error of one recurrence step, weighted by the B blocks involved. */
const double kEarlierNoise = 0.3;
/* The second threshold is eps^(7/4) on squared magnitudes, i.e. an element of
 * size eps^(7/8): orthogonality that will reach sqrt(eps) within a few steps,
 * so the first pass reaches far enough that the pair need not be repeated. */
const double kTolExponent = 7.0;
/* The probe's own seed (see safeguard.h). */
const unsigned long long kProbeSeed = 0x9e3779b97f4a7c15ULL;

/* The block stage's state, one record: n, p, eps and what is handed to the
 * Lanczos stage live in `tri`; the rest is here. Every pointer is null
 * outside the stage's lifetime. */
struct BlkState {
    int nb = 0;               /* n/p, number of blocks */
    double tol = 0.0;         /* eps^(7/4), threshold of orthEstDown */
    int lostOrth = 0;         /* 1 when an estimate of this step reached sqrt(eps) */
    int reorthTo = 0;         /* reorthogonalize against Q_1 .. Q_reorthTo; 0: none pending */
    int reorthAgain = 0;      /* 1 between the first and second pass of a pair */
    double rankTol = 0.0;     /* breakdown bound of a residual column (safeguard.h) */
    double nearRankTol = 0.0; /* near-breakdown bound of a residual column (safeguard.h) */
    double scaledNormA = 0.0; /* ||A||_F of the matrix the stage works with (scaled) */

    Complex *Q_m = nullptr;   /* the caller's Q array */
    ZMatrix *A = nullptr;     /* the caller's A, n x n */
    ZMatrix *WCur = nullptr;  /* view of a block of WCur_m */
    ZMatrix *WOld = nullptr;  /* view of a block of WOld_m */
    ZMatrix *R = nullptr;     /* residual block, n x p, own array */
    ZMatrix *Work1 = nullptr; /* scratch, p x p, own array */
    ZMatrix *Work2 = nullptr; /* scratch, p x p, own array */
    ZMatrix *Probe = nullptr; /* own array: the probe, then scratch for the
                                      orthogonalizations against the whole basis: h and
                                      coefficients (n each), a block's products (n x p) */
    safeguard::Probe probe;
    bool rebuildNext = false;   /* the probe saw a loss: rebuild the next block too */
    BlockKernels k;             /* the kernel set of the run (kernels.h) */
    Complex **WCur_m = nullptr; /* nb estimates W_k of Q_k^H Q_j */
    Complex **WOld_m = nullptr; /* nb estimates W'_k of Q_k^H Q_{j+1} being formed */

    BlkTriCounters counters;
};
thread_local BlkState st;

/* The estimates and reorthogonalization control (defined below blkTri). */
void blkEstFree();
void blkEstStart(double normA);
void blkEstFirst();
bool blkEstStep(int j);
void blkEstResetRange();
void blkEstAdvance(int j);
void blkEstRestart(int j, bool swapTables);

/* Local shorthands; n and p as in the formulas; rows and ld those of the
 * bases on this process (kernels.h). */
int n() { return tri.n; }
int p() { return tri.blkSize; }
int rows() { return st.k.rows.rows; }
int ld() { return st.k.rows.ld; }
size_t blockColumn() { return static_cast<size_t>(ld()) * tri.blkSize; }
const RowKernels &rk() { return st.k.rows; }

/* C = V^H X, D = X^H V, X -= V op(C), ||x|| over the rows of the run. */
void gram(const ZMatrix *V, const ZMatrix *X, ZMatrix *C) { rk().gram(rk().context, V, X, C); }
void gramAdjoint(const ZMatrix *V, const ZMatrix *X, ZMatrix *D)
{
    rk().gramAdjoint(rk().context, V, X, D);
}
void subtract(const ZMatrix *V, const ZMatrix *C, const char *opC, ZMatrix *X)
{
    rk().subtract(rk().context, V, C, opC, X);
}
double rowsNorm(const Complex *x) { return rk().norm(rk().context, rows(), x); }
/* Q B = R. */
void qr(const ZMatrix *R, ZMatrix *Q, ZMatrix *B) { st.k.qr(st.k.context, R, Q, B); }
/* x *= s on this process's rows. */
void rowsScale(double s, Complex *x)
{
    ZVector v{x, rows()};
    vscale(s, &v, &v);
}
void agree(const void *data, size_t bytes, const char *what)
{
    if (rk().agree != nullptr)
        rk().agree(rk().context, data, bytes, what);
}

/* Point a p x p view at block k (1-based) of a table. */
ZMatrix *at(ZMatrix *view, Complex **table, int k)
{
    view->mat = table[k - 1];
    return view;
}

/* A second p x p view, for operands that need two blocks of one table. */
ZMatrix blockView(Complex **table, int k) { return ZMatrix{table[k - 1], p(), p()}; }

/* View of block column Q_k of the caller's Q. */
ZMatrix columnView(int k)
{
    return ZMatrix{st.Q_m + static_cast<size_t>(k - 1) * blockColumn(), ld(), p()};
}

/* Whether some element z of the estimate has re^2 + im^2 >= threshold. The
 * comparison is false for NaN, so a NaN element never counts. */
bool reaches(const ZMatrix *W, double threshold)
{
    const int count = W->rows * W->cols;
    for (int i = 0; i < count; ++i) {
        const Complex z = W->mat[i];
        if (z.re * z.re + z.im * z.im >= threshold)
            return true;
    }
    return false;
}

/* Releases a record together with its own array. */
void freeOwning(ZMatrix *&record)
{
    if (record == nullptr)
        return;
    memFree(record->mat);
    memRelease(record);
}

/* A table of `count` entries, every entry null, so that an abort in the
 * middle of filling it releases exactly the blocks obtained. */
Complex **newTable(int count)
{
    Complex **table = memAllocArray<Complex *>(count);
    if (table != nullptr)
        for (int k = 0; k < count; ++k)
            table[k] = nullptr;
    return table;
}

/* Fills entries 0 .. count-1 of a table with p x p blocks, zeroed if asked.
 * Returns false at the first failed allocation. */
bool fillTable(Complex **table, int count, bool zero)
{
    for (int k = 0; k < count; ++k) {
        table[k] = memAllocArray<Complex>(p(), p());
        if (table[k] == nullptr)
            return false;
        if (zero)
            zeroFill(table[k], p() * p());
    }
    return true;
}

/* Newest estimate, k = j:  W'_j = p*eps*0.6 (B_1 o G) B_j^{-1}.
 * It depends only on B_1, B_j and the random draw G. */
void newestEstimate(int j)
{
    randComplexMat(st.Work1);
    memult(p() * tri.eps * kNewestNoise, at(tri.B, tri.B_m, 1), st.Work1, nullptr,
           at(st.WOld, st.WOld_m, j));
    mtrsm(st.WOld, at(tri.B, tri.B_m, j), st.WOld);
}

/* Scratch of the orthogonalizations: h and the coefficients (n each), then
 * the n x p products of blockAgainstBasis. */
Complex *orthScratch() { return st.Probe->mat + safeguard::probeElements(n(), p()); }

/* Last part of an earlier estimate, with X_k = W'_k as accumulated so far:
 *   k < j-1:  W'_k = (X_k + B_k^T conj(W_{k+1}) - X_k B_{j-1}^T) B_j^{-1}
 *   k = j-1:  W'_k = X_k B_j^{-1}            (W_j is not an estimate yet)
 * The exact inner products follow the same recurrence with the estimate of
 * Q_k^H Q_{j-1} in place of X_k in the B_{j-1}^T term. With X_k the model
 * overestimates the loss on random matrices (it reorthogonalizes about
 * three times as often as the exact recurrence would), which keeps their
 * bases far inside semi-orthogonality; the exact recurrence was measured to
 * let it reach 14 sqrt(eps). */
void finishEstimate(int j, int k)
{
    at(st.WOld, st.WOld_m, k);
    if (k < j - 1) {
        mmult("+", at(tri.B, tri.B_m, k), "T", at(st.WCur, st.WCur_m, k + 1), "C", nullptr,
              st.Work1);
        mmult("-", st.WOld, "N", at(tri.B, tri.B_m, j - 1), "T", st.Work1, st.Work1);
        mplus(st.Work1, st.WOld, st.WOld);
    }
    mtrsm(st.WOld, at(tri.B, tri.B_m, j), st.WOld);
}

/* X_k = M_k conj(W_k) + B_{k-1} conj(W_{k-1}) - W_k M_j + 0.3 eps (C o G),
 * C = B_k + B_j, in the order orthEstDown and orthEstFrom use. The stage
 * calls them for k >= 2 only; for k = 1 the B_0 term is absent. The two
 * routines add the random term differently, which fixes the rounding:
 * orthEstDown in one memult with addend, orthEstFrom through Work1. */
void earlierTerms(int j, int k, bool randomInPlace)
{
    mmult("+", at(tri.M, tri.M_m, k), "N", at(st.WCur, st.WCur_m, k), "C", nullptr,
          at(st.WOld, st.WOld_m, k));
    if (k > 1)
        mmult("+", at(tri.B, tri.B_m, k - 1), "N", at(st.WCur, st.WCur_m, k - 1), "C", st.WOld,
              st.WOld);
    mmult("-", at(st.WCur, st.WCur_m, k), "N", at(tri.M, tri.M_m, j), "N", st.WOld, st.WOld);
    const ZMatrix Bj = blockView(tri.B_m, j);
    mplus(at(tri.B, tri.B_m, k), &Bj, st.Work1);
    randComplexMat(st.Work2);
    if (randomInPlace) {
        memult(kEarlierNoise * tri.eps, st.Work1, st.Work2, st.WOld, st.WOld);
    } else {
        memult(kEarlierNoise * tri.eps, st.Work1, st.Work2, nullptr, st.Work1);
        mplus(st.Work1, st.WOld, st.WOld);
    }
}

/* Whether Q_{j+1} B_j = R cannot be trusted to semi-orthogonality: B_j has
 * (nearly) lost rank, a diagonal element at most nearRankTol (a zero A
 * gives zero bounds and zero diagonals), or the rounding error of the step,
 * about eps ||A||_F in R, becomes more than a share kLocalLossShare of
 * sqrt(eps) in Q_{j+1} = R B_j^{-1}: the block is numerically rank-deficient
 * against its own norm. ||B_j^{-1}||_F costs O(p^3), against the O(n p^2) of
 * the step. */
bool nearRankLoss(const ZMatrix *Bj)
{
    for (int i = 0; i < p(); ++i) {
        const Complex d = Bj->mat[i + static_cast<size_t>(i) * p()];
        if (!(std::hypot(d.re, d.im) > st.nearRankTol))
            return true;
    }
    /* Work2 = I B_j^{-1}. */
    zeroFill(st.Work2->mat, p() * p());
    for (int i = 0; i < p(); ++i)
        st.Work2->mat[i + static_cast<size_t>(i) * p()] = Complex{1.0, 0.0};
    mtrsm(st.Work2, Bj, st.Work2);
    return !(tri.eps * st.scaledNormA * mnorm(st.Work2) <=
             safeguard::kLocalLossShare * std::sqrt(tri.eps));
}

/* R = scale * A conj(Q_j): the product of every step, scaled when ||A|| is
 * extreme (an exact power of two, so no rounding beyond underflow). The
 * blocked kernels form it as (Q_j^H A)^T, the faster shape for the BLAS. */
void localProductWithA(void * /*context*/, const ZMatrix *Qj, ZMatrix *R, double scale)
{
    if (tri.blocked)
        msymconj(st.A, Qj, R);
    else
        mmult("+", st.A, "N", Qj, "C", nullptr, R);
    if (scale != 1.0)
        mscale(scale, R, R);
}

double localNormA(void * /*context*/) { return mnorm(st.A); }

void localQr(void * /*context*/, const ZMatrix *R, ZMatrix *Q, ZMatrix *B) { mqr(R, Q, B); }

/* The one-process set: the stage's own product and QR (kernels.h). */
BlockKernels localKernels()
{
    return BlockKernels{localRowKernels(tri.n, tri.blocked), nullptr, localNormA, localProductWithA,
                        localQr};
}

void productWithA() { st.k.productWithA(st.k.context, tri.Q, st.R, tri.scale); }

/* Orthogonalizes v against columns first .. first+count-1 (0-based) of the
 * caller's Q; the projections onto them are added into coef when it is not
 * null. Returns ||v||. */
double orthAgainstColumns(Complex *v, int first, int count, Complex *coef)
{
    const ZMatrix basis{st.Q_m + static_cast<size_t>(first) * ld(), ld(), count};
    return orthAgainst(rk(), v, &basis, orthScratch(), coef, nullptr);
}

/* Breakdown of step j: the residual R has (numerically) lost rank, or nearly,
 * its QR factor B_j has a small diagonal element, or the probe has seen
 * Q_{j+1} beyond semi-orthogonality. Reorthogonalizing R against a range does
 * not help: what is lost is rounding noise, or a direction whose error is
 * beyond what the estimates model. As Lanczos codes do, the basis continues
 * with directions orthogonal to all of it, fresh ones where the rank is lost.
 * Column by column, Q_{j+1} B_j = R by Gram-Schmidt against everything before
 * it: the basis Q_1 .. Q_j (whose components in R are error, dropped) and the
 * earlier columns of Q_{j+1} (whose components form column i of B_j). The
 * basis and the block's earlier columns are adjacent in Q, so each column is
 * one orthogonalization against columns 0 .. j*p+i-1. Orthogonalizing after
 * the cancellation inside the block matters: a residual of rank one plus
 * tiny parts loses all but the tiny parts there, and the rounding of that
 * cancellation is large against them.
 * Column i keeps B_j(i, i) = ||remainder|| when that is above rankTol, and
 * is deficient (row i of B_j exactly zero) otherwise; a deficient column
 * becomes a random vector orthogonalized against the basis and every other
 * column of Q_{j+1}. R lies in the span of the kept columns, so the zero rows
 * of B_j are consistent: T_b splits there. */
/* X -= Qb (Qb^H X), `passes` times, Qb = Q_1 .. Q_j (the first base columns
 * of Q), with matrix products: the block part of a rebuild (twice) and the
 * blocked reorthogonalization pass (once) at level-3 speed. The blocked
 * kernels form the coefficients as C^H = X^H Qb (X->cols x base), the wide
 * shape that the BLAS runs faster than the tall inner product Qb^H X. */
void blockAgainstBasis(ZMatrix *X, int base, int passes)
{
    if (base == 0)
        return;
    const ZMatrix basis{st.Q_m, ld(), base};
    Complex *scratch = orthScratch() + 2 * static_cast<size_t>(n());
    for (int pass = 0; pass < passes; ++pass) {
        if (rk().blocked) {
            ZMatrix Ch{scratch, X->cols, base};
            gramAdjoint(&basis, X, &Ch);   /* C^H = X^H Qb */
            subtract(&basis, &Ch, "H", X); /* X -= Qb C */
        } else {
            ZMatrix C{scratch, base, X->cols};
            gram(&basis, X, &C);          /* C = Qb^H X */
            subtract(&basis, &C, "N", X); /* X -= Qb C */
        }
    }
}

/* Column i of the new block against the block's columns 0 .. i-1, their
 * coefficients into coef[0 .. i-1]; when that cancels most of the column,
 * the rounding of the cancellation is large against what is left, and the
 * column is orthogonalized once more against the whole basis as well
 * (coefficients on the basis dropped, on the block added). Returns the
 * norm left. */
double columnAgainstBlock(Complex *v, int base, int i, Complex *coef)
{
    const double before = rowsNorm(v);
    zeroFill(coef, base + i);
    double after = orthAgainstColumns(v, base, i, coef + base);
    if (after < safeguard::kRepeatRatio * before)
        after = orthAgainstColumns(v, 0, base + i, coef);
    return after;
}

/* X (by rows, X->cols columns) random: drawn whole, all n rows, from the
 * stage's generator (so that every process draws the same numbers), of
 * which this process keeps its rows; in place when it holds them all. */
void drawWhole(ZMatrix *X)
{
    if (rk().whole == nullptr) {
        ZMatrix all{X->mat, n(), X->cols};
        randComplexMat(&all);
        return;
    }
    ZMatrix all{rk().whole, n(), X->cols};
    randComplexMat(&all);
    for (int c = 0; c < X->cols; ++c)
        std::memcpy(X->mat + static_cast<size_t>(c) * X->rows,
                    all.mat + static_cast<size_t>(c) * n() + rk().first,
                    static_cast<size_t>(rows()) * sizeof(Complex));
}

void rebuildBlock(int j)
{
    ++st.counters.rebuilds;
    const int base = j * p(); /* columns of Q_1 .. Q_j */
    ZMatrix Qnext = columnView(j + 1);
    ZMatrix *Bj = tri.B; /* pointed at B_j by the caller */
    zeroFill(Bj->mat, p() * p());
    Complex *coef = orthScratch() + n();
    auto column = [&](int i) { return Qnext.mat + static_cast<size_t>(i) * ld(); };
    auto b = [&](int row, int col) -> Complex & {
        return Bj->mat[row + static_cast<size_t>(col) * p()];
    };
    blockAgainstBasis(st.R, base, 2);
    for (int i = 0; i < p(); ++i) {
        Complex *v = column(i);
        std::memcpy(v, st.R->mat + static_cast<size_t>(i) * ld(), ld() * sizeof(Complex));
        const double beta = columnAgainstBlock(v, base, i, coef);
        /* R_i = sum over the kept l < i of q_l B_j(l, i), plus the remainder. */
        for (int l = 0; l < i; ++l)
            if (b(l, l).re > 0.0)
                b(l, i) = coef[base + l];
        if (beta > st.rankTol) {
            rowsScale(1.0 / beta, v);
            b(i, i) = Complex{beta, 0.0};
        } else {
            /* Zero until filled below, so that it adds nothing to the
             * orthogonalizations of the columns after it. */
            zeroFill(v, rows());
        }
    }
    /* Deficient columns: random directions, gathered in R (no longer needed),
     * against the basis as a block, then each against the other columns of
     * the block (a later deficient column is still zero there). */
    int deficient = 0;
    for (int i = 0; i < p(); ++i)
        if (!(b(i, i).re > 0.0))
            ++deficient;
    if (deficient == 0)
        return;
    ZMatrix fresh{st.R->mat, ld(), deficient};
    drawWhole(&fresh);
    blockAgainstBasis(&fresh, base, 2);
    int f = 0;
    for (int i = 0; i < p(); ++i) {
        if (b(i, i).re > 0.0)
            continue;
        Complex *v = column(i);
        std::memcpy(v, fresh.mat + static_cast<size_t>(f++) * ld(), ld() * sizeof(Complex));
        for (int pass = 0; pass < 2; ++pass) {
            columnAgainstBlock(v, base, i, coef);
            orthAgainstColumns(v, base + i + 1, p() - i - 1, nullptr);
        }
        rowsScale(1.0 / rowsNorm(v), v);
        ++st.counters.freshBlocks;
    }
}

/* After a rebuild every block column is orthogonal to Q_{j+1} to
 * working accuracy, as after a reorthogonalization: the estimates for
 * Q_1 .. Q_j restart as random matrices of size 1.5*eps, and no pass is
 * pending. No estimate of this step divides by B_j, whose diagonal may now
 * hold zeros. */
void restartAfterBreakdown(Complex **table, int j)
{
    for (int k = 1; k <= j; ++k) {
        ZMatrix Wk{table[k - 1], p(), p()};
        randComplexMat(st.Work1);
        mscale(safeguard::kResetNoise * tri.eps, st.Work1, &Wk);
    }
    st.lostOrth = st.reorthTo = st.reorthAgain = 0;
}

/* Adds Q_j to the probe. */
void probeAdd(int j)
{
    const ZMatrix Qj = columnView(j);
    safeguard::probeAdd(&st.probe, &Qj);
}

/* Whether the probe sees Q_{j+1} beyond semi-orthogonality to Q_1 .. Q_j. */
bool probeLost(int j)
{
    const ZMatrix Qnext = columnView(j + 1);
    rk().probeSums(rk().context, st.probe.z, safeguard::kBuckets, &Qnext, st.probe.c);
    return safeguard::probeSeen(st.probe.c, static_cast<long long>(safeguard::kBuckets) * p(), 1.0);
}

/* Whether Q_{j+1} must be rebuilt against the whole basis: the full policy
 * asks for it, its QR factor cannot be trusted (nearRankLoss), the probe
 * sees it beyond what the stage allows, or the probe saw the block before it
 * so (the residual inherits that block's loss). */
bool needsRebuild(int j)
{
    const bool inherited = st.rebuildNext;
    st.rebuildNext = false;
    if (tri.fullPolicy || nearRankLoss(tri.B))
        return true;
    st.rebuildNext = probeLost(j);
    return st.rebuildNext || inherited;
}

/* R -= Q_j (Q_j^H R): one more Gram-Schmidt pass against the block just
 * used. In exact arithmetic R is orthogonal to Q_j; in floating point the
 * subtraction of Q_j M_j leaves an error that B_j^{-1} amplifies when B_j is
 * ill-conditioned (clusters, diagonal and low-rank matrices), and a local
 * loss between neighbouring blocks moves the singular values of T_b at first
 * order (measured: 1e2 .. 1e3 n eps sigma_1 from a loss of 1e-11). The pass
 * keeps neighbouring blocks orthogonal to working accuracy; the coefficients,
 * of rounding size, are dropped. Two products of n x p by p x p, against the
 * step's n x n by n x p. */
void localPass()
{
    ZMatrix C{orthScratch() + 2 * static_cast<size_t>(n()), p(), p()};
    gram(tri.Q, st.R, &C);          /* C = Q_j^H R */
    subtract(tri.Q, &C, "N", st.R); /* R -= Q_j C */
}

/* Step 1 of the recurrence (j = 1): no Q_0 term, and the first estimate
 * W_1 of Q_1^H Q_2 follows the newest-block rule into the current table,
 * which step 2 reads. */
void firstStep()
{
    ZMatrix Qnext = columnView(2);
    productWithA();                           /* R = A conj(Q_1) */
    gram(tri.Q, st.R, at(tri.M, tri.M_m, 1)); /* M_1 = Q_1^H R */
    subtract(tri.Q, tri.M, "N", st.R);        /* R -= Q_1 M_1 */
    localPass();
    qr(st.R, &Qnext, at(tri.B, tri.B_m, 1)); /* Q_2 B_1 = R */
    ++st.counters.steps;
    probeAdd(1);
    agree(tri.B->mat, static_cast<size_t>(p()) * p() * sizeof(Complex), "B_j");
    if (needsRebuild(1)) {
        rebuildBlock(1);
        blkEstRestart(1, false);
        return;
    }
    blkEstFirst();
}

/* Step j, 2 <= j <= nb-1. */
void innerStep(int j)
{
    tri.Q->mat = st.Q_m + static_cast<size_t>(j - 1) * blockColumn();
    ZMatrix Qprev = columnView(j - 1);
    ZMatrix Qnext = columnView(j + 1);

    productWithA();                           /* R = A conj(Q_j) */
    gram(tri.Q, st.R, at(tri.M, tri.M_m, j)); /* M_j = Q_j^H R */
    subtract(tri.Q, tri.M, "N", st.R);        /* R -= Q_j M_j */
    /* R -= Q_{j-1} B_{j-1}^T: plain transpose, no conjugation. */
    subtract(&Qprev, at(tri.B, tri.B_m, j - 1), "T", st.R);
    localPass();
    qr(st.R, &Qnext, at(tri.B, tri.B_m, j)); /* Q_{j+1} B_j = R */
    ++st.counters.steps;
    probeAdd(j);
    agree(tri.B->mat, static_cast<size_t>(p()) * p() * sizeof(Complex), "B_j");
    if (needsRebuild(j)) {
        rebuildBlock(j);
        blkEstRestart(j, true);
        return;
    }
    if (blkEstStep(j))
        blkReorth(j);
    agree(&st.reorthTo, sizeof st.reorthTo, "the reorthogonalization range");
}

/* Final step j = nb: M_nb only; no residual, no B_nb, no estimate. */
void finalStep()
{
    tri.Q->mat = st.Q_m + static_cast<size_t>(st.nb - 1) * blockColumn();
    productWithA();                               /* R = A conj(Q_nb) */
    gram(tri.Q, st.R, at(tri.M, tri.M_m, st.nb)); /* M_nb */
    ++st.counters.steps;
}

}  // namespace

int blkTriInit(int n, Complex *Amat, int p, const Complex *S, Complex *a, double *b, Complex *Q,
               Complex *P)
{
    tri.n = n;
    tri.blkSize = p;
    st.nb = n / p;
    tri.eps = machEps();
    st.tol = std::pow(std::sqrt(std::sqrt(tri.eps)), kTolExponent);
    st.k = tri.blockKernels != nullptr ? *tri.blockKernels : localKernels();

    st.A = newRecord<ZMatrix>();
    if (st.A == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *A failed");
        return 1;
    }
    *st.A = ZMatrix{Amat, n, n};

    st.Q_m = Q;
    tri.P = P;

    tri.Q = newRecord<ZMatrix>();
    if (tri.Q == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Q failed");
        return 1;
    }
    *tri.Q = ZMatrix{Q, ld(), p};
    /* A run whose bases are held by rows has put S into Q already. */
    if (S != Q)
        std::memcpy(Q, S, blockColumn() * sizeof(Complex));

    tri.M = newRecord<ZMatrix>();
    if (tri.M == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *M failed");
        return 1;
    }
    tri.M_m = newTable(st.nb);
    if (tri.M_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **M_m failed");
        return 1;
    }
    if (!fillTable(tri.M_m, st.nb, false)) {
        blkTriAbort("blkTriInit", "Malloc for M_m[i]->mat failed");
        return 1;
    }

    tri.B = newRecord<ZMatrix>();
    if (tri.B == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *B failed");
        return 1;
    }
    tri.B_m = newTable(st.nb - 1);
    if (tri.B_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **B_m failed");
        return 1;
    }
    if (!fillTable(tri.B_m, st.nb - 1, false)) {
        blkTriAbort("blkTriInit", "Malloc for B_m[i] failed");
        return 1;
    }

    st.WCur = newRecord<ZMatrix>();
    if (st.WCur == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *WCur failed");
        return 1;
    }
    st.WCur_m = newTable(st.nb);
    if (st.WCur_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **WCur_m failed");
        return 1;
    }
    if (!fillTable(st.WCur_m, st.nb, true)) {
        blkTriAbort("blkTriInit", "Malloc for WCur_m[i] failed");
        return 1;
    }

    st.WOld = newRecord<ZMatrix>();
    if (st.WOld == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *WOld failed");
        return 1;
    }
    st.WOld_m = newTable(st.nb);
    if (st.WOld_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **WOld_m failed");
        return 1;
    }
    if (!fillTable(st.WOld_m, st.nb, true)) {
        blkTriAbort("blkTriInit", "Malloc for WOld_m[i] failed");
        return 1;
    }

    tri.a_m = a;
    tri.b_m = b;

    st.R = newRecord<ZMatrix>();
    if (st.R == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *R failed");
        return 1;
    }
    st.R->mat = memAllocArray<Complex>(ld(), p);
    if (st.R->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for R->mat failed");
        return 1;
    }
    st.R->rows = ld();
    st.R->cols = p;

    st.Work1 = newRecord<ZMatrix>();
    if (st.Work1 == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Work1 failed");
        return 1;
    }
    st.Work1->mat = memAllocArray<Complex>(p, p);
    if (st.Work1->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Work1->mat failed");
        return 1;
    }
    st.Work1->rows = st.Work1->cols = p;

    st.Work2 = newRecord<ZMatrix>();
    if (st.Work2 == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Work2 failed");
        return 1;
    }
    st.Work2->mat = memAllocArray<Complex>(p, p);
    if (st.Work2->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Work2->mat failed");
        return 1;
    }
    st.Work2->rows = st.Work2->cols = p;

    st.Probe = newRecord<ZMatrix>();
    if (st.Probe == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Probe failed");
        return 1;
    }
    st.Probe->mat = memAllocArray<Complex>(safeguard::blockSafeguardElements(n, p), 1);
    if (st.Probe->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Probe->mat failed");
        return 1;
    }
    /* Addressed through the probe and orthScratch only. */
    st.Probe->rows = 0;
    st.Probe->cols = 0;
    return 0;
}

void blkTriAbort(const char *name, const char *message)
{
    if (failureMessages())
        std::printf("%s: %s\n", name, message);
    /* A record whose array failed to allocate has a null `mat`, which
     * memFree skips. */
    memRelease(st.A);
    triReleaseHandOver();
    blkEstFree();
    freeOwning(st.R);
    freeOwning(st.Probe);
    st.k = BlockKernels{};
}

void blkTriFree()
{
    memRelease(st.A);
    releaseTable(st.WCur_m, st.nb);
    releaseTable(st.WOld_m, st.nb);
    memRelease(st.WCur);
    memRelease(st.WOld);
    freeOwning(st.R);
    freeOwning(st.Work1);
    freeOwning(st.Work2);
    freeOwning(st.Probe);
    st.k = BlockKernels{};
}

/* Dump of step i (0: before step 1). The block column after Q_i is taken
 * from the caller's Q array directly, so the dump is also right after blkTri
 * has reset Q to the whole basis; for i = nb there is no Q_{nb+1} and no
 * B_nb, and only M_nb is shown. Outside the stage's lifetime, or for i
 * outside 0 .. nb, nothing is printed. */
void blkTriPrint(int i)
{
    if (st.A == nullptr || tri.M_m == nullptr || i < 0 || i > st.nb)
        return;
    static const char kBar[] = "====================="; /* 21 characters */
    std::printf("\n%s BlkTri Iteration #%d %s\n", kBar, i, kBar);
    if (i == 0) {
        printMatrix(st.A, "\nMatrix A");
        const ZMatrix Q1 = columnView(1);
        printMatrix(&Q1, "\nMatrix Q block #1");
        return;
    }
    char caption[64];
    if (i < st.nb) {
        const ZMatrix Qnext = columnView(i + 1);
        std::snprintf(caption, sizeof caption, "\nMatrix Q block #%d", i + 1);
        printMatrix(&Qnext, caption);
    }
    const ZMatrix Mi = blockView(tri.M_m, i);
    std::snprintf(caption, sizeof caption, "\nMatrix M block #%d", i);
    printMatrix(&Mi, caption);
    if (i < st.nb) {
        const ZMatrix Bi = blockView(tri.B_m, i);
        std::snprintf(caption, sizeof caption, "\nMatrix B block #%d", i);
        printMatrix(&Bi, caption);
    }
}

void blkTri()
{
    blkEstStart(st.k.normA(st.k.context));
    safeguard::probeStart(&st.probe, st.Probe->mat, rows(), p(), kProbeSeed);
    st.rebuildNext = false;
    *tri.Q = ZMatrix{st.Q_m, ld(), p()};

    if (st.nb >= 2)
        firstStep();
    /* A request to stop ends the stage after the step that saw it; the
     * teardown is the same, the Lanczos stage is not run (zcstrd.cpp). */
    for (int j = 2; j <= st.nb - 1; ++j) {
        innerStep(j);
        if (callReport(kTriBlockStage, static_cast<double>(j) / st.nb))
            return;
    }
    finalStep();

    /* From here on Q describes the whole basis. */
    *tri.Q = ZMatrix{st.Q_m, ld(), n()};
}

/* One pass of reorthogonalization of the residual of step j against
 * Q_1 .. Q_reorthTo; R still holds the residual, since mqr leaves its input
 * unchanged. */
void blkReorth(int j)
{
    /* Blocked: R against Q_1 .. Q_reorthTo at once, one pass of classical
     * Gram-Schmidt with matrix products; unblocked: block by block, column
     * by column (modified Gram-Schmidt). Against a semi-orthogonal basis one
     * pass of either leaves the same order of error, and the pass is paired
     * with a second one on the next step. A second pass here would double
     * the flops: measured, it ate all that the products gain. The estimates
     * of the treated blocks restart either way. */
    if (rk().blocked) {
        blockAgainstBasis(st.R, st.reorthTo * p(), 1);
    } else {
        for (int k = 1; k <= st.reorthTo; ++k) {
            const ZMatrix Qk = columnView(k);
            morth(st.R, &Qk); /* R -= Q_k (Q_k^H R), column by column */
        }
    }
    blkEstResetRange();
    ZMatrix Qnext = columnView(j + 1);
    qr(st.R, &Qnext, at(tri.B, tri.B_m, j)); /* Q_{j+1} B_j = R, replacing step j's */
    /* The range of the pass comes from the estimates; the probe, which holds
     * Q_1 .. Q_j during the iteration, checks that the new block is now clear
     * of every earlier one. */
    const bool probed = st.probe.count == static_cast<long long>(j) * p();
    const bool lost = nearRankLoss(tri.B) || (probed && probeLost(j));
    if (lost) {
        rebuildBlock(j);
        blkEstRestart(j, false);
        st.rebuildNext = true;
        return;
    }
    blkEstAdvance(j);
}

/* Estimates of Q_k^H Q_{j+1} for k = 1, 2, .. up to j, stopping after the
 * first block with an element of squared magnitude >= eps (magnitude
 * sqrt(eps)): that block is the lowest one whose orthogonality is lost. */
void orthEst(int j)
{
    for (int k = 1; k <= j && st.lostOrth != 1; ++k) {
        if (k == j) {
            newestEstimate(j);
        } else {
            mmult("+", at(tri.M, tri.M_m, k), "N", at(st.WCur, st.WCur_m, k), "C", nullptr,
                  at(st.WOld, st.WOld_m, k));
            mmult("-", st.WCur, "N", at(tri.M, tri.M_m, j), "N", st.WOld, st.WOld);
            /* The random term is weighted by B_1 + B_2 for every k and j. */
            const ZMatrix B2 = blockView(tri.B_m, 2);
            mplus(at(tri.B, tri.B_m, 1), &B2, st.Work1);
            randComplexMat(st.Work2);
            memult(kEarlierNoise * tri.eps, st.Work1, st.Work2, st.WOld, st.WOld);
            if (k > 1)
                mmult("+", at(tri.B, tri.B_m, k - 1), "N", at(st.WCur, st.WCur_m, k - 1), "C",
                      st.WOld, st.WOld);
            finishEstimate(j, k);
        }
        if (reaches(at(st.WOld, st.WOld_m, k), tri.eps)) {
            st.lostOrth = 1;
            st.reorthTo = k;
        }
    }
}

/* After orthEst has found lost orthogonality: from the newest block down to
 * block 2, find the highest block with an element of squared magnitude
 * >= tol, and reorthogonalize up to it. Block 1 is never computed; without a
 * hit orthEst's range stands. */
void orthEstDown(int j)
{
    for (int k = j; k >= 2; --k) {
        if (k == j) {
            newestEstimate(j);
        } else {
            earlierTerms(j, k, true);
            finishEstimate(j, k);
        }
        if (reaches(at(st.WOld, st.WOld_m, k), st.tol)) {
            st.reorthTo = k;
            return;
        }
    }
}

/* Before the second pass of a pair: refresh the estimates from block
 * reorthTo up, which the pass will not reset. */
void orthEstFrom(int j)
{
    for (int k = st.reorthTo; k <= j; ++k) {
        if (k == j) {
            newestEstimate(j);
        } else {
            earlierTerms(j, k, false);
            finishEstimate(j, k);
        }
    }
}

namespace {

/* The estimates and the reorthogonalization control, in the order blkTri
 * calls them. The sequence of random draws is that of the stage. */
void blkEstFree()
{
    memRelease(st.WCur);
    releaseTable(st.WCur_m, st.nb);
    memRelease(st.WOld);
    releaseTable(st.WOld_m, st.nb);
    freeOwning(st.Work1);
    freeOwning(st.Work2);
}

void blkEstStart(double normA)
{
    st.counters = BlkTriCounters{};
    st.lostOrth = st.reorthTo = st.reorthAgain = 0;
    tri.M->rows = tri.M->cols = p();
    tri.B->rows = tri.B->cols = p();
    st.WCur->rows = st.WCur->cols = p();
    st.WOld->rows = st.WOld->cols = p();
    tri.scale = safeguard::scaleFor(normA);
    st.rankTol = safeguard::kBreakdownFactor * n() * tri.eps * (tri.scale * normA);
    st.scaledNormA = tri.scale * normA;
    st.nearRankTol = safeguard::nearBreakdownBound(tri.eps, st.scaledNormA);
}

void blkEstFirst()
{
    at(tri.B, tri.B_m, 1);
    randComplexMat(st.Work1);
    memult(p() * tri.eps * kNewestNoise, tri.B, st.Work1, nullptr, st.Work1);
    mtrsm(st.Work1, tri.B, at(st.WCur, st.WCur_m, 1)); /* W_1 */
}

bool blkEstStep(int j)
{
    if (st.reorthAgain == 0) {
        orthEst(j);
        if (st.lostOrth == 1 && st.reorthTo < j)
            orthEstDown(j);
    } else if (st.reorthTo < j) {
        orthEstFrom(j);
    }
    /* The estimates just formed for Q_{j+1} become the current ones. */
    std::swap(st.WCur_m, st.WOld_m);
    return st.lostOrth == 1 || st.reorthAgain == 1;
}

void blkEstResetRange()
{
    for (int k = 1; k <= st.reorthTo; ++k) {
        randComplexMat(st.Work1);
        mscale(safeguard::kResetNoise * tri.eps, st.Work1, at(st.WCur, st.WCur_m, k));
    }
    ++st.counters.reorthPasses;
    st.counters.reorthBlocks += st.reorthTo;
}

void blkEstAdvance(int j)
{
    if (st.reorthAgain == 1) {
        st.reorthAgain = 0;
        st.reorthTo = 0;
    } else {
        /* The second pass, on the next step, reaches one block column further:
         * the columns up to Q_{j+1} now exist. */
        st.reorthAgain = 1;
        st.lostOrth = 0;
        st.reorthTo = st.reorthTo + 1 < j + 1 ? st.reorthTo + 1 : j + 1;
    }
}

void blkEstRestart(int j, bool swapTables)
{
    if (!swapTables) {
        restartAfterBreakdown(st.WCur_m, j);
        return;
    }
    restartAfterBreakdown(st.WOld_m, j);
    std::swap(st.WCur_m, st.WOld_m);
}

}  // namespace

const BlkTriCounters &blkTriCounters() { return st.counters; }

BlkTriView blkTriView()
{
    return BlkTriView{st.nb,          st.tol,    st.lostOrth, st.reorthTo,
                      st.reorthAgain, st.WCur_m, st.WOld_m};
}

void blkTriSetControl(int lostOrth_, int reorthTo_, int reorthAgain_)
{
    st.lostOrth = lostOrth_;
    st.reorthTo = reorthTo_;
    st.reorthAgain = reorthAgain_;
}

}  // namespace zentrova
