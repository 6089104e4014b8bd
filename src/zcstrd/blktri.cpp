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

#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/vector.h"
#include "zcstrd/entry.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

TriShared tri;

namespace {

/* Scale of the random term of the newest estimate, p*eps*kNewestNoise: the
 * rounding error that the QR factorization leaves between Q_{j+1} and the
 * earlier columns, relative to B_1. */
const double kNewestNoise = 0.6;
/* Scale of the random term of an earlier estimate, eps*kEarlierNoise:
 * rounding error of one recurrence step, weighted by the B blocks involved. */
const double kEarlierNoise = 0.3;
/* A block that has just been orthogonalized against is left with an inner
 * product of rounding size; its estimate restarts as a random matrix of
 * size eps*kReorthNoise. */
const double kReorthNoise = 1.5;
/* The second threshold is eps^(7/4) on squared magnitudes, i.e. an element of
 * size eps^(7/8): orthogonality that will reach sqrt(eps) within a few steps,
 * so the first pass reaches far enough that the pair need not be repeated. */
const double kTolExponent = 7.0;
/* A residual column whose norm, after orthogonalization against the other
 * columns, is at most n*eps*||A||_F is at the level of the rounding error of
 * the step's product with A: the block Krylov space has (numerically) closed
 * in that direction. */
const double kRankTolFactor = 1.0;
/* A residual column below sqrt(eps)*||A||_F is formed with a relative
 * rounding error above sqrt(eps): its direction is already beyond
 * semi-orthogonality, which the estimates (scaled by B_1, not by ||A||) do
 * not see when B_1 is small too. Such a block is rebuilt against the whole
 * basis as at a breakdown. Random matrices never come near it. The bound is
 * kNearRankFactor * sqrt(eps) * ||A||_F. */
const double kNearRankFactor = 1.0;
/* ||A|| outside [scaleMin, 1/scaleMin] with scaleMin = sqrt(safmin/eps) (the
 * bounds of LAPACK's drivers) is scaled to about 1 by a power of two: the
 * estimate recurrences multiply B blocks with one another, and at such
 * scales they overflow or underflow. */
double scaleMin() { return std::sqrt(std::numeric_limits<double>::min() / machEps()); }
/* The probe: kProbes random combinations Z = sum_k Q_k G_k of the basis,
 * G_k random p x kProbes, kept up to date at O(n p kProbes) a step. Z^H Q_{j+1}
 * is then a random combination of all of Q_k^H Q_{j+1}: an element above
 * kProbeFactor sqrt(eps) ||Z e_c|| means the basis has lost
 * semi-orthogonality (by more than the estimates' own slack, so that random
 * matrices, which they handle, never trigger it), which the
 * estimates, cheap models of that loss, can fail to see (spectra far from
 * random, scale). The block is then rebuilt against the whole basis. The
 * probe draws from a seed of its own, so the system's random sequence, and
 * everything that depends on it, is the same with or without it. */
const int kProbes = 2;
const double kProbeFactor = 2.0;
const int kProbeSeed[4] = {1987, 6, 2026, 11};

/* Stage state. n, p, eps and the records and tables handed to the Lanczos
 * stage live in `tri`; the rest is private to this stage. */
int nb = 0;             /* n/p, number of blocks */
double tol = 0.0;       /* eps^(7/4), threshold of orthEstDown */
int lostOrth = 0;       /* 1 when an estimate of this step reached sqrt(eps) */
int reorthTo = 0;       /* reorthogonalize against Q_1 .. Q_reorthTo; 0: none pending */
int reorthAgain = 0;    /* 1 between the first and second pass of a pair */
double rankTol = 0.0;   /* a residual column this small has lost rank: kRankTolFactor*n*eps*||A|| */
double nearRankTol = 0.0; /* below this a residual column is inaccurate: sqrt(eps)*||A|| */

Complex *Q_m = nullptr;        /* the caller's Q array */
ZMatrix *A = nullptr;          /* the caller's A, n x n */
ZMatrix *WCur = nullptr;       /* view of a block of WCur_m */
ZMatrix *WOld = nullptr;       /* view of a block of WOld_m */
ZMatrix *R = nullptr;          /* residual block, n x p, own array */
ZMatrix *Work1 = nullptr;      /* scratch, p x p, own array */
ZMatrix *Work2 = nullptr;      /* scratch, p x p, own array */
ZMatrix *Probe = nullptr;      /* own array: Z (n x kProbes), G (p x kProbes), Z^H Q (kProbes x p) */
int probeSeed[4] = {0, 0, 0, 1};
Complex **WCur_m = nullptr;    /* nb estimates W_k of Q_k^H Q_j */
Complex **WOld_m = nullptr;    /* nb estimates W'_k of Q_k^H Q_{j+1} being formed */

BlkTriCounters counters;

/* Local shorthands; n and p as in the formulas. */
int n() { return tri.n; }
int p() { return tri.blkSize; }
size_t blockColumn() { return static_cast<size_t>(tri.n) * tri.blkSize; }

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
    return ZMatrix{Q_m + static_cast<size_t>(k - 1) * blockColumn(), n(), p()};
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

/* Releases a table of `count` blocks (null entries skipped), then the table. */
void freeTable(Complex **&table, int count)
{
    if (table == nullptr)
        return;
    for (int k = 0; k < count; ++k) {
        memFree(table[k]);
        table[k] = nullptr;
    }
    memFree(table);
    table = nullptr;
}

void freeRecord(ZMatrix *&record)
{
    memFree(record);
    record = nullptr;
}

/* Releases a record together with its own array. */
void freeOwning(ZMatrix *&record)
{
    if (record == nullptr)
        return;
    memFree(record->mat);
    freeRecord(record);
}

ZMatrix *newRecord() { return static_cast<ZMatrix *>(memAlloc(sizeof(ZMatrix))); }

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
    randComplexMat(Work1);
    memult(p() * tri.eps * kNewestNoise, at(tri.B, tri.B_m, 1), Work1, nullptr,
           at(WOld, WOld_m, j));
    mtrsm(WOld, at(tri.B, tri.B_m, j), WOld);
}

/* Last part of an earlier estimate, with X_k = W'_k as accumulated so far:
 *   k < j-1:  W'_k = (X_k + B_k^T conj(W_{k+1}) - X_k B_{j-1}^T) B_j^{-1}
 *   k = j-1:  W'_k = X_k B_j^{-1}            (W_j is not an estimate yet) */
void finishEstimate(int j, int k)
{
    at(WOld, WOld_m, k);
    if (k < j - 1) {
        mmult("+", at(tri.B, tri.B_m, k), "T", at(WCur, WCur_m, k + 1), "C", nullptr, Work1);
        mmult("-", WOld, "N", at(tri.B, tri.B_m, j - 1), "T", Work1, Work1);
        mplus(Work1, WOld, WOld);
    }
    mtrsm(WOld, at(tri.B, tri.B_m, j), WOld);
}

/* X_k = M_k conj(W_k) + B_{k-1} conj(W_{k-1}) - W_k M_j + 0.3 eps (C o G),
 * C = B_k + B_j, in the order orthEstDown and orthEstFrom use. The stage
 * calls them for k >= 2 only; for k = 1 the B_0 term is absent. The two
 * routines add the random term differently, which fixes the rounding:
 * orthEstDown in one memult with addend, orthEstFrom through Work1. */
void earlierTerms(int j, int k, bool randomInPlace)
{
    mmult("+", at(tri.M, tri.M_m, k), "N", at(WCur, WCur_m, k), "C", nullptr,
          at(WOld, WOld_m, k));
    if (k > 1)
        mmult("+", at(tri.B, tri.B_m, k - 1), "N", at(WCur, WCur_m, k - 1), "C", WOld, WOld);
    mmult("-", at(WCur, WCur_m, k), "N", at(tri.M, tri.M_m, j), "N", WOld, WOld);
    const ZMatrix Bj = blockView(tri.B_m, j);
    mplus(at(tri.B, tri.B_m, k), &Bj, Work1);
    randComplexMat(Work2);
    if (randomInPlace) {
        memult(kEarlierNoise * tri.eps, Work1, Work2, WOld, WOld);
    } else {
        memult(kEarlierNoise * tri.eps, Work1, Work2, nullptr, Work1);
        mplus(Work1, WOld, WOld);
    }
}

/* Whether the QR factor B_j of the residual has lost rank, or nearly: some
 * diagonal element at most nearRankTol (a zero A gives zero bounds and zero
 * diagonals). */
bool nearRankLoss(const ZMatrix *Bj)
{
    for (int i = 0; i < p(); ++i) {
        const Complex d = Bj->mat[i + static_cast<size_t>(i) * p()];
        if (!(std::hypot(d.re, d.im) > nearRankTol))
            return true;
    }
    return false;
}

/* R = scale * A conj(Q_j): the product of every step, scaled when ||A|| is
 * extreme (an exact power of two, so no rounding beyond underflow). */
void productWithA()
{
    mmult("+", A, "N", tri.Q, "C", nullptr, R);
    if (tri.scale != 1.0)
        mscale(tri.scale, R, R);
}

/* v -= Q_k (Q_k^H v) for k = 1 .. j: one pass of block Gram-Schmidt. */
void orthAgainstBasis(ZMatrix *v, int j)
{
    for (int k = 1; k <= j; ++k) {
        const ZMatrix Qk = columnView(k);
        morth(v, &Qk);
    }
}

/* c = q^H v, v -= c q; returns c. */
Complex project(const ZVector &q, ZVector &v)
{
    Complex c;
    vmult(&q, "H", &v, &c);
    vplus("-", &c, &q, &v, &v);
    return c;
}

/* Breakdown of step j: the residual R has (numerically) lost rank, or nearly,
 * and its QR factor B_j has a small diagonal element. Reorthogonalizing R
 * against a range does not help: what is lost is rounding noise, or a
 * direction whose error is beyond what the estimates model. As Lanczos codes
 * do, the basis continues with directions orthogonal to all of it, fresh ones
 * where the rank is lost:
 *   1. R is orthogonalized twice against Q_1 .. Q_j (in exact arithmetic it
 *      is orthogonal to them; what is left of them is error).
 *   2. Modified Gram-Schmidt with deflation, twice per column, makes
 *      Q_{j+1} B_j = R: column i keeps B_j(i, i) = ||remainder|| when that is
 *      above rankTol, and is deficient (row i of B_j exactly zero) otherwise.
 *   3. Each deficient column becomes a random vector orthogonalized twice
 *      against Q_1 .. Q_j and every other column of Q_{j+1}, and normalized.
 *      R lies in the span of the kept columns, so the zero rows of B_j are
 *      consistent: T_b splits there. */
void rebuildBlock(int j)
{
    ++counters.rebuilds;
    const int passes = 2;   /* twice is enough (Kahan: "twice is enough") */
    for (int pass = 0; pass < passes; ++pass)
        orthAgainstBasis(R, j);

    ZMatrix Qnext = columnView(j + 1);
    ZMatrix *Bj = tri.B;    /* pointed at B_j by the caller */
    zeroFill(Bj->mat, p() * p());
    auto column = [&](int i) {
        return ZVector{Qnext.mat + static_cast<size_t>(i) * n(), n()};
    };
    auto b = [&](int row, int col) -> Complex & {
        return Bj->mat[row + static_cast<size_t>(col) * p()];
    };
    for (int i = 0; i < p(); ++i) {
        ZVector v = column(i);
        std::memcpy(v.vec, R->mat + static_cast<size_t>(i) * n(), n() * sizeof(Complex));
        for (int pass = 0; pass < passes; ++pass)
            for (int l = 0; l < i; ++l)
                if (b(l, l).re > 0.0) {
                    const Complex c = project(column(l), v);
                    b(l, i).re += c.re;
                    b(l, i).im += c.im;
                }
        const double beta = vnorm(&v);
        if (beta > rankTol) {
            vscale(1.0 / beta, &v, &v);
            b(i, i) = Complex{beta, 0.0};
        } else {
            b(i, i) = Complex{0.0, 0.0};
        }
    }
    /* Deficient columns last, so that each is orthogonal to every kept one;
     * B_j(i, i) = 0 marks them, and a column filled here is orthogonal to the
     * deficient ones before it. */
    for (int i = 0; i < p(); ++i) {
        if (b(i, i).re > 0.0)
            continue;
        ZVector v = column(i);
        ZMatrix vm{v.vec, n(), 1};
        randComplexMat(&vm);
        for (int pass = 0; pass < passes; ++pass) {
            orthAgainstBasis(&vm, j);
            for (int l = 0; l < p(); ++l)
                if (l != i && (b(l, l).re > 0.0 || l < i))
                    project(column(l), v);
        }
        vscale(1.0 / vnorm(&v), &v, &v);
        ++counters.freshBlocks;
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
        randComplexMat(Work1);
        mscale(kReorthNoise * tri.eps, Work1, &Wk);
    }
    lostOrth = reorthTo = reorthAgain = 0;
}

/* The probe's three parts, views of Probe's array. */
ZMatrix probeZ() { return ZMatrix{Probe->mat, n(), kProbes}; }
ZMatrix probeG() { return ZMatrix{Probe->mat + static_cast<size_t>(n()) * kProbes, p(), kProbes}; }
ZMatrix probeC()
{
    return ZMatrix{Probe->mat + static_cast<size_t>(n() + p()) * kProbes, kProbes, p()};
}

/* Z = Z + Q_j G_j (Z = Q_1 G_1 for j = 1) with a fresh random G_j. */
void probeAdd(int j)
{
    ZMatrix Z = probeZ(), G = probeG();
    const ZMatrix Qj = columnView(j);
    randComplexMatSeeded(probeSeed, &G);
    mmult("+", &Qj, "N", &G, "N", j == 1 ? nullptr : &Z, &Z);
}

/* Whether the probe sees Q_{j+1} beyond semi-orthogonality to Q_1 .. Q_j. */
bool probeLost(int j)
{
    ZMatrix Z = probeZ(), C = probeC();
    const ZMatrix Qnext = columnView(j + 1);
    mmult("+", &Z, "H", &Qnext, "N", nullptr, &C);   /* C = Z^H Q_{j+1} */
    const double limit = kProbeFactor * std::sqrt(tri.eps);
    for (int c = 0; c < kProbes; ++c) {
        const ZMatrix zc{Z.mat + static_cast<size_t>(c) * n(), n(), 1};
        const double bound = limit * mnorm(&zc);
        for (int i = 0; i < p(); ++i) {
            const Complex x = C.mat[c + static_cast<size_t>(i) * kProbes];
            if (!(std::hypot(x.re, x.im) <= bound))
                return true;
        }
    }
    return false;
}

/* Step 1 of the recurrence (j = 1): no Q_0 term, and the first estimate
 * W_1 of Q_1^H Q_2 follows the newest-block rule into the current table,
 * which step 2 reads. */
void firstStep()
{
    ZMatrix Qnext = columnView(2);
    productWithA();                                                /* R = A conj(Q_1) */
    mmult("+", tri.Q, "H", R, "N", nullptr, at(tri.M, tri.M_m, 1)); /* M_1 = Q_1^H R */
    mmult("-", tri.Q, "N", tri.M, "N", R, R);                      /* R -= Q_1 M_1 */
    mqr(R, &Qnext, at(tri.B, tri.B_m, 1));                         /* Q_2 B_1 = R */
    ++counters.steps;
    probeAdd(1);
    if (nearRankLoss(tri.B) || probeLost(1)) {
        rebuildBlock(1);
        restartAfterBreakdown(WCur_m, 1);
        return;
    }

    randComplexMat(Work1);
    memult(p() * tri.eps * kNewestNoise, tri.B, Work1, nullptr, Work1);
    mtrsm(Work1, tri.B, at(WCur, WCur_m, 1));                      /* W_1 */
}

/* Step j, 2 <= j <= nb-1. */
void innerStep(int j)
{
    tri.Q->mat = Q_m + static_cast<size_t>(j - 1) * blockColumn();
    ZMatrix Qprev = columnView(j - 1);
    ZMatrix Qnext = columnView(j + 1);

    productWithA();                                                /* R = A conj(Q_j) */
    mmult("+", tri.Q, "H", R, "N", nullptr, at(tri.M, tri.M_m, j)); /* M_j = Q_j^H R */
    mmult("-", tri.Q, "N", tri.M, "N", R, R);                      /* R -= Q_j M_j */
    /* R -= Q_{j-1} B_{j-1}^T: plain transpose, no conjugation. */
    mmult("-", &Qprev, "N", at(tri.B, tri.B_m, j - 1), "T", R, R);
    mqr(R, &Qnext, at(tri.B, tri.B_m, j));                         /* Q_{j+1} B_j = R */
    ++counters.steps;
    probeAdd(j);
    if (nearRankLoss(tri.B) || probeLost(j)) {
        rebuildBlock(j);
        restartAfterBreakdown(WOld_m, j);
        Complex **swap = WCur_m;
        WCur_m = WOld_m;
        WOld_m = swap;
        return;
    }

    if (reorthAgain == 0) {
        orthEst(j);
        if (lostOrth == 1 && reorthTo < j)
            orthEstDown(j);
    } else if (reorthTo < j) {
        orthEstFrom(j);
    }
    /* The estimates just formed for Q_{j+1} become the current ones. */
    Complex **swap = WCur_m;
    WCur_m = WOld_m;
    WOld_m = swap;

    if (lostOrth == 1 || reorthAgain == 1)
        blkReorth(j);
}

/* Final step j = nb: M_nb only; no residual, no B_nb, no estimate. */
void finalStep()
{
    tri.Q->mat = Q_m + static_cast<size_t>(nb - 1) * blockColumn();
    productWithA();                                                 /* R = A conj(Q_nb) */
    mmult("+", tri.Q, "H", R, "N", nullptr, at(tri.M, tri.M_m, nb)); /* M_nb */
    ++counters.steps;
}

}  // namespace

int blkTriInit(int n, Complex *Amat, int p, const Complex *S, Complex *a, double *b, Complex *Q,
               Complex *P)
{
    tri.n = n;
    tri.blkSize = p;
    nb = n / p;
    tri.eps = machEps();
    tol = std::pow(std::sqrt(std::sqrt(tri.eps)), kTolExponent);

    A = newRecord();
    if (A == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *A failed");
        return 1;
    }
    *A = ZMatrix{Amat, n, n};

    Q_m = Q;
    tri.P = P;

    tri.Q = newRecord();
    if (tri.Q == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Q failed");
        return 1;
    }
    *tri.Q = ZMatrix{Q, n, p};
    std::memcpy(Q, S, blockColumn() * sizeof(Complex));

    tri.M = newRecord();
    if (tri.M == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *M failed");
        return 1;
    }
    tri.M_m = newTable(nb);
    if (tri.M_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **M_m failed");
        return 1;
    }
    if (!fillTable(tri.M_m, nb, false)) {
        blkTriAbort("blkTriInit", "Malloc for M_m[i]->mat failed");
        return 1;
    }

    tri.B = newRecord();
    if (tri.B == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *B failed");
        return 1;
    }
    tri.B_m = newTable(nb - 1);
    if (tri.B_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **B_m failed");
        return 1;
    }
    if (!fillTable(tri.B_m, nb - 1, false)) {
        blkTriAbort("blkTriInit", "Malloc for B_m[i] failed");
        return 1;
    }

    WCur = newRecord();
    if (WCur == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *WCur failed");
        return 1;
    }
    WCur_m = newTable(nb);
    if (WCur_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **WCur_m failed");
        return 1;
    }
    if (!fillTable(WCur_m, nb, true)) {
        blkTriAbort("blkTriInit", "Malloc for WCur_m[i] failed");
        return 1;
    }

    WOld = newRecord();
    if (WOld == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *WOld failed");
        return 1;
    }
    WOld_m = newTable(nb);
    if (WOld_m == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for **WOld_m failed");
        return 1;
    }
    if (!fillTable(WOld_m, nb, true)) {
        blkTriAbort("blkTriInit", "Malloc for WOld_m[i] failed");
        return 1;
    }

    tri.a_m = a;
    tri.b_m = b;

    R = newRecord();
    if (R == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *R failed");
        return 1;
    }
    R->mat = memAllocArray<Complex>(n, p);
    if (R->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for R->mat failed");
        return 1;
    }
    R->rows = n;
    R->cols = p;

    Work1 = newRecord();
    if (Work1 == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Work1 failed");
        return 1;
    }
    Work1->mat = memAllocArray<Complex>(p, p);
    if (Work1->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Work1->mat failed");
        return 1;
    }
    Work1->rows = Work1->cols = p;

    Work2 = newRecord();
    if (Work2 == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Work2 failed");
        return 1;
    }
    Work2->mat = memAllocArray<Complex>(p, p);
    if (Work2->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Work2->mat failed");
        return 1;
    }
    Work2->rows = Work2->cols = p;

    Probe = newRecord();
    if (Probe == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for *Probe failed");
        return 1;
    }
    Probe->mat = memAllocArray<Complex>(static_cast<long long>(n) + 2LL * p, kProbes);
    if (Probe->mat == nullptr) {
        blkTriAbort("blkTriInit", "Malloc for Probe->mat failed");
        return 1;
    }
    Probe->rows = n + 2 * p;
    Probe->cols = kProbes;
    return 0;
}

void blkTriAbort(const char *name, const char *message)
{
    std::printf("%s: %s\n", name, message);
    /* A record whose array failed to allocate has a null `mat`, which
     * memFree skips. */
    freeRecord(A);
    triReleaseHandOver();
    freeRecord(WCur);
    freeTable(WCur_m, nb);
    freeRecord(WOld);
    freeTable(WOld_m, nb);
    freeOwning(R);
    freeOwning(Work1);
    freeOwning(Work2);
    freeOwning(Probe);
}

void blkTriFree()
{
    freeRecord(A);
    freeTable(WCur_m, nb);
    freeTable(WOld_m, nb);
    freeRecord(WCur);
    freeRecord(WOld);
    freeOwning(R);
    freeOwning(Work1);
    freeOwning(Work2);
    freeOwning(Probe);
}

/* Dump of step i (0: before step 1). The block column after Q_i is taken
 * from the caller's Q array directly, so the dump is also right after blkTri
 * has reset Q to the whole basis; for i = nb there is no Q_{nb+1} and no
 * B_nb, and only M_nb is shown. Outside the stage's lifetime, or for i
 * outside 0 .. nb, nothing is printed. */
void blkTriPrint(int i)
{
    if (A == nullptr || tri.M_m == nullptr || i < 0 || i > nb)
        return;
    static const char kBar[] = "=====================";  /* 21 characters */
    std::printf("\n%s BlkTri Iteration #%d %s\n", kBar, i, kBar);
    if (i == 0) {
        printMatrix(A, "\nMatrix A");
        const ZMatrix Q1 = columnView(1);
        printMatrix(&Q1, "\nMatrix Q block #1");
        return;
    }
    char caption[64];
    if (i < nb) {
        const ZMatrix Qnext = columnView(i + 1);
        std::snprintf(caption, sizeof caption, "\nMatrix Q block #%d", i + 1);
        printMatrix(&Qnext, caption);
    }
    const ZMatrix Mi = blockView(tri.M_m, i);
    std::snprintf(caption, sizeof caption, "\nMatrix M block #%d", i);
    printMatrix(&Mi, caption);
    if (i < nb) {
        const ZMatrix Bi = blockView(tri.B_m, i);
        std::snprintf(caption, sizeof caption, "\nMatrix B block #%d", i);
        printMatrix(&Bi, caption);
    }
}

void blkTri()
{
    counters = BlkTriCounters{};
    lostOrth = reorthTo = reorthAgain = 0;
    for (int i = 0; i < 4; ++i)
        probeSeed[i] = kProbeSeed[i];
    tri.M->rows = tri.M->cols = p();
    tri.B->rows = tri.B->cols = p();
    WCur->rows = WCur->cols = p();
    WOld->rows = WOld->cols = p();
    *tri.Q = ZMatrix{Q_m, n(), p()};
    const double normA = mnorm(A);
    tri.scale = 1.0;
    if (normA > 1.0 / scaleMin() || (normA > 0.0 && normA < scaleMin()))
        tri.scale = std::ldexp(1.0, -std::ilogb(normA));
    rankTol = kRankTolFactor * n() * tri.eps * (tri.scale * normA);
    nearRankTol = kNearRankFactor * std::sqrt(tri.eps) * (tri.scale * normA);

    if (nb >= 2)
        firstStep();
    for (int j = 2; j <= nb - 1; ++j)
        innerStep(j);
    finalStep();

    /* From here on Q describes the whole basis. */
    *tri.Q = ZMatrix{Q_m, n(), n()};
}

/* One pass of reorthogonalization of the residual of step j against
 * Q_1 .. Q_reorthTo; R still holds the residual, since mqr leaves its input
 * unchanged. */
void blkReorth(int j)
{
    for (int k = 1; k <= reorthTo; ++k) {
        const ZMatrix Qk = columnView(k);
        morth(R, &Qk);                    /* R -= Q_k (Q_k^H R), column by column */
        randComplexMat(Work1);
        mscale(kReorthNoise * tri.eps, Work1, at(WCur, WCur_m, k));
    }
    ZMatrix Qnext = columnView(j + 1);
    mqr(R, &Qnext, at(tri.B, tri.B_m, j));    /* Q_{j+1} B_j = R, replacing step j's */

    ++counters.reorthPasses;
    counters.reorthBlocks += reorthTo;
    if (nearRankLoss(tri.B)) {
        rebuildBlock(j);
        restartAfterBreakdown(WCur_m, j);
        return;
    }
    if (reorthAgain == 1) {
        reorthAgain = 0;
        reorthTo = 0;
    } else {
        /* The second pass, on the next step, reaches one block column further:
         * the columns up to Q_{j+1} now exist. */
        reorthAgain = 1;
        lostOrth = 0;
        reorthTo = reorthTo + 1 < j + 1 ? reorthTo + 1 : j + 1;
    }
}

/* Estimates of Q_k^H Q_{j+1} for k = 1, 2, .. up to j, stopping after the
 * first block with an element of squared magnitude >= eps (magnitude
 * sqrt(eps)): that block is the lowest one whose orthogonality is lost. */
void orthEst(int j)
{
    for (int k = 1; k <= j && lostOrth != 1; ++k) {
        if (k == j) {
            newestEstimate(j);
        } else {
            mmult("+", at(tri.M, tri.M_m, k), "N", at(WCur, WCur_m, k), "C", nullptr,
                  at(WOld, WOld_m, k));
            mmult("-", WCur, "N", at(tri.M, tri.M_m, j), "N", WOld, WOld);
            /* The random term is weighted by B_1 + B_2 for every k and j. */
            const ZMatrix B2 = blockView(tri.B_m, 2);
            mplus(at(tri.B, tri.B_m, 1), &B2, Work1);
            randComplexMat(Work2);
            memult(kEarlierNoise * tri.eps, Work1, Work2, WOld, WOld);
            if (k > 1)
                mmult("+", at(tri.B, tri.B_m, k - 1), "N", at(WCur, WCur_m, k - 1), "C", WOld,
                      WOld);
            finishEstimate(j, k);
        }
        if (reaches(at(WOld, WOld_m, k), tri.eps)) {
            lostOrth = 1;
            reorthTo = k;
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
        if (reaches(at(WOld, WOld_m, k), tol)) {
            reorthTo = k;
            return;
        }
    }
}

/* Before the second pass of a pair: refresh the estimates from block
 * reorthTo up, which the pass will not reset. */
void orthEstFrom(int j)
{
    for (int k = reorthTo; k <= j; ++k) {
        if (k == j) {
            newestEstimate(j);
        } else {
            earlierTerms(j, k, false);
            finishEstimate(j, k);
        }
    }
}

const BlkTriCounters &blkTriCounters() { return counters; }

BlkTriView blkTriView()
{
    return BlkTriView{nb, tol, lostOrth, reorthTo, reorthAgain, WCur_m, WOld_m};
}

void blkTriSetControl(int lostOrth_, int reorthTo_, int reorthAgain_)
{
    lostOrth = lostOrth_;
    reorthTo = reorthTo_;
    reorthAgain = reorthAgain_;
}

}  // namespace zentrova
