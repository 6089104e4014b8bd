#include "pzcstrd/pblock.h"

#include <cstring>

#include "linalg/lapack.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "pzcstrd/scalapack.h"
#include "pzcstrd/tsqr.h"
#include "zcstrd/blktri.h"
#include "zcstrd/safeguard.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0}, kMinusOneC{-1.0, 0.0};
const int kOneI = 1;
/* The probe's own seed: the single-process block stage's, so that one
 * process probes as it does. */
const unsigned long long kProbeSeed = 0x9e3779b97f4a7c15ULL;

struct PBlk {
    Rows L;
    int n = 0, p = 0, nb = 0;
    bool full = false;
    const Complex *A = nullptr;
    const int *descA = nullptr;
    int ctxt1 = -1; /* the row layout's BLACS grid (size x 1) */
    int descR[kDescLen] = {}, descX2[kDescLen] = {}, descY2[kDescLen] = {};
    Complex *Q = nullptr;                    /* ld x n */
    Complex *R = nullptr;                    /* ld x p: the residual */
    Complex *W = nullptr;                    /* ld x p: conj(Q_j); the local QR factor */
    Complex *X2 = nullptr;                   /* conj(Q_j) on A's grid */
    Complex *Y2 = nullptr;                   /* A conj(Q_j) on A's grid */
    Complex *C = nullptr;                    /* n x p: block coefficients */
    Complex *coef = nullptr, *h = nullptr;   /* n each */
    Complex *fresh = nullptr;                /* n x p: fresh directions, all rows */
    Complex *tri2 = nullptr;                 /* size*p*p gathered triangles, then the stack */
    Complex *stack = nullptr;                /* size*p x p */
    Complex *tau = nullptr, *work = nullptr; /* p each */
    Complex *probeStore = nullptr;
    safeguard::Probe probe;
    bool rebuildNext = false;
    bool workspace = false;
    long long productBytes = 0;
};
PBlk s;

Complex *col(Complex *X, int c) { return X + static_cast<size_t>(c) * s.L.ld; }
Complex *block(int k) { return col(s.Q, (k - 1) * s.p); } /* Q_k, 1-based */
Complex &bAt(Complex *B, int r, int c) { return B[r + static_cast<size_t>(c) * s.p]; }

/* R = scale * A conj(Q_j). */
void productWithA(int j)
{
    const int m = s.L.m, p = s.p, n = s.n;
    const Complex *Qj = block(j);
    for (int c = 0; c < p; ++c)
        for (int i = 0; i < m; ++i) {
            const Complex z = Qj[i + static_cast<size_t>(c) * s.L.ld];
            s.W[i + static_cast<size_t>(c) * s.L.ld] = Complex{z.re, -z.im};
        }
    const int ctxtA = s.descA[kCtxt];
    int nprow = 0, npcol = 0, r = 0, c = 0;
    Cblacs_gridinfo(ctxtA, &nprow, &npcol, &r, &c);
    pzgemr2d_(&n, &p, s.W, &kOneI, &kOneI, s.descR, s.X2, &kOneI, &kOneI, s.descX2, &ctxtA);
    /* A^T conj(Q_j) is A conj(Q_j), since A = A^T in storage. On one process
     * and on grids of more than one column PZGEMM runs the transposed form
     * 1.1-1.8 times as fast (bench/README.md: zentrova_mpi_kernels product).
     * On a grid of one column it must sum partial products of all rows
     * instead, and its speed there swung from 0.4 to 2.5 times the plain
     * form's between runs, so the plain form stays. */
    const char *opA = npcol == 1 && nprow > 1 ? "N" : "T";
    pzgemm_(opA, "N", &n, &p, &n, &kOneC, s.A, &kOneI, &kOneI, s.descA, s.X2, &kOneI, &kOneI,
            s.descX2, &kZeroC, s.Y2, &kOneI, &kOneI, s.descY2, 1, 1);
    pzgemr2d_(&n, &p, s.Y2, &kOneI, &kOneI, s.descY2, s.R, &kOneI, &kOneI, s.descR, &ctxtA);
    /* Moved in and out, and PZGEMM's share: the rows of Q_j its columns of
     * A need and the partial sums of its rows (a model, not a count). */
    s.productBytes += 2LL * m * p * 16 + (static_cast<long long>(n) / npcol) * p * 16 +
                      (nprow > 1 ? (static_cast<long long>(n) / nprow) * p * 16 : 0);
    if (tri.scale != 1.0)
        for (int c2 = 0; c2 < p; ++c2)
            rowsScale(s.L, tri.scale, col(s.R, c2));
}

/* Q_{j+1} B_j = R by the tall-and-skinny QR; R unchanged. */
void tsqr(Complex *Qnext, Complex *B)
{
    const TsqrWork work{s.W, s.tri2, s.stack, s.tau, s.work};
    tallSkinnyQR(s.L, s.p, s.R, work, Qnext, B);
}

/* X -= Qb (Qb^H X) twice, Qb = Q_1 .. Q_j (base columns). */
void blockAgainstBasis(Complex *X, int cols, int base)
{
    for (int pass = 0; pass < 2 && base > 0; ++pass) {
        rowsGram(s.L, s.Q, base, X, cols, s.C);
        rowsSubtract(s.L, s.Q, base, s.C, cols, X);
    }
}

/* As columnAgainstBlock of the single-process stage. */
double columnAgainstBlock(Complex *v, int base, int i)
{
    const double before = rowsNorm(s.L, v);
    for (int l = 0; l < base + i; ++l)
        s.coef[l] = kZeroC;
    double after = rowsOrthAgainst(s.L, v, col(s.Q, base), i, s.h, s.coef + base, nullptr);
    if (after < safeguard::kRepeatRatio * before)
        after = rowsOrthAgainst(s.L, v, s.Q, base + i, s.h, s.coef, nullptr);
    return after;
}

/* The rebuild of Q_{j+1} B_j = R against the whole basis, column by column,
 * with fresh directions for deficient columns: rebuildBlock of blktri.cpp
 * with distributed kernels. The fresh block is drawn whole on every process
 * from the library's generator (the draw of the single-process stage), and
 * each process keeps its rows. */
void rebuild(int j)
{
    BlkTriCounters &counters = blkEstCounters();
    ++counters.rebuilds;
    const int base = j * s.p, p = s.p;
    Complex *Qnext = block(j + 1);
    Complex *B = tri.B_m[j - 1];
    for (int i = 0; i < p * p; ++i)
        B[i] = kZeroC;
    const double rankTol = blkEstRankTol();
    blockAgainstBasis(s.R, p, base);
    for (int i = 0; i < p; ++i) {
        Complex *v = col(Qnext, i);
        std::memcpy(v, col(s.R, i), static_cast<size_t>(s.L.ld) * sizeof(Complex));
        const double beta = columnAgainstBlock(v, base, i);
        for (int l = 0; l < i; ++l)
            if (bAt(B, l, l).re > 0.0)
                bAt(B, l, i) = s.coef[base + l];
        if (beta > rankTol) {
            rowsScale(s.L, 1.0 / beta, v);
            bAt(B, i, i) = Complex{beta, 0.0};
        } else {
            for (int r = 0; r < s.L.m; ++r)
                v[r] = kZeroC;
        }
    }
    int deficient = 0;
    for (int i = 0; i < p; ++i)
        if (!(bAt(B, i, i).re > 0.0))
            ++deficient;
    if (deficient == 0)
        return;
    ZMatrix fresh{s.fresh, s.n, deficient};
    randComplexMat(&fresh);
    for (int f = 0; f < deficient; ++f)
        for (int r = 0; r < s.L.m; ++r)
            col(s.R, f)[r] = s.fresh[s.L.first + r + static_cast<size_t>(f) * s.n];
    blockAgainstBasis(s.R, deficient, base);
    int f = 0;
    for (int i = 0; i < p; ++i) {
        if (bAt(B, i, i).re > 0.0)
            continue;
        Complex *v = col(Qnext, i);
        std::memcpy(v, col(s.R, f++), static_cast<size_t>(s.L.ld) * sizeof(Complex));
        for (int pass = 0; pass < 2; ++pass) {
            columnAgainstBlock(v, base, i);
            rowsOrthAgainst(s.L, v, col(s.Q, base + i + 1), p - i - 1, s.h, nullptr, nullptr);
        }
        rowsScale(s.L, 1.0 / rowsNorm(s.L, v), v);
        ++counters.freshBlocks;
    }
}

void probeAdd(int j)
{
    const ZMatrix Qj{block(j), s.L.ld, s.p};
    safeguard::probeAdd(&s.probe, &Qj);
}

/* Whether the probe sees Q_{j+1} beyond semi-orthogonality. */
bool probeLost(int j)
{
    const int nbk = safeguard::kBuckets;
    if (s.L.m > 0)
        zgemm_("C", "N", &nbk, &s.p, &s.L.m, &kOneC, s.probe.z, &s.L.m, block(j + 1), &s.L.ld,
               &kZeroC, s.probe.c, &nbk, 1, 1);
    else
        for (int i = 0; i < nbk * s.p; ++i)
            s.probe.c[i] = kZeroC;
    commSum(s.L.comm, s.probe.c, nbk * s.p);
    return safeguard::probeSeen(s.probe.c, static_cast<long long>(nbk) * s.p, 1.0);
}

bool needsRebuild(int j)
{
    const bool inherited = s.rebuildNext;
    s.rebuildNext = false;
    if (s.full || blkEstNearRankLoss(j))
        return true;
    s.rebuildNext = probeLost(j);
    return s.rebuildNext || inherited;
}

/* The residual of step j: R = scale A conj(Q_j) - Q_j M_j - Q_{j-1} B_{j-1}^T,
 * then the local pass against Q_j. */
void residual(int j)
{
    productWithA(j);
    Complex *Mj = tri.M_m[j - 1];
    rowsGram(s.L, block(j), s.p, s.R, s.p, Mj);
    rowsSubtract(s.L, block(j), s.p, Mj, s.p, s.R);
    if (j > 1 && s.L.m > 0)
        zgemm_("N", "T", &s.L.m, &s.p, &s.p, &kMinusOneC, block(j - 1), &s.L.ld, tri.B_m[j - 2],
               &s.p, &kOneC, s.R, &s.L.ld, 1, 1);
    rowsGram(s.L, block(j), s.p, s.R, s.p, s.C);
    rowsSubtract(s.L, block(j), s.p, s.C, s.p, s.R);
}

/* One pass against Q_1 .. Q_k (k from the estimates), then the new QR and
 * the checks of blkReorth. */
void reorth(int j)
{
    const int cols = blkEstReorthTo() * s.p;
    rowsGramAdjoint(s.L, s.Q, cols, s.R, s.p, s.C);
    rowsSubtractAdjoint(s.L, s.Q, cols, s.C, s.p, s.R);
    blkEstResetRange();
    tsqr(block(j + 1), tri.B_m[j - 1]);
    const bool probed = s.probe.count == static_cast<long long>(j) * s.p;
    if (blkEstNearRankLoss(j) || (probed && probeLost(j))) {
        rebuild(j);
        blkEstRestart(j, false);
        s.rebuildNext = true;
        return;
    }
    blkEstAdvance(j);
}

void step(int j)
{
    residual(j);
    tsqr(block(j + 1), tri.B_m[j - 1]);
    ++blkEstCounters().steps;
    probeAdd(j);
    commCheckAgree(s.L.comm, tri.B_m[j - 1], static_cast<size_t>(s.p) * s.p * sizeof(Complex),
                   "B_j");
    if (needsRebuild(j)) {
        rebuild(j);
        blkEstRestart(j, j > 1);
        return;
    }
    if (j == 1)
        blkEstFirst();
    else if (blkEstStep(j))
        reorth(j);
    const int control = blkEstReorthTo();
    commCheckAgree(s.L.comm, &control, sizeof control, "the reorthogonalization range");
}

template <typename T>
bool obtain(T *&ptr, long long a, long long b = 1)
{
    ptr = memAllocArray<T>(a < 1 ? 1 : a, b < 1 ? 1 : b);
    return ptr != nullptr;
}

}  // namespace

int pBlockInit(const Rows &L, int ctxt1, int p, const Complex *A, const int *descA, bool full)
{
    s = PBlk{};
    s.L = L;
    s.n = L.n;
    s.p = p;
    s.nb = L.n / p;
    s.full = full;
    s.A = A;
    s.descA = descA;
    const int size = L.comm->size;
    s.ctxt1 = ctxt1;
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    Cblacs_gridinfo(descA[kCtxt], &nprow, &npcol, &myrow, &mycol);
    int info = 0, zero = 0;
    descinit_(s.descR, &s.n, &p, &s.L.rb, &p, &zero, &zero, &s.ctxt1, &s.L.ld, &info);
    /* conj(Q_j) rows follow A's columns, the product's rows A's rows. */
    const int mx = numroc_(&s.n, &descA[kNb], &myrow, &zero, &nprow);
    const int my = numroc_(&s.n, &descA[kMb], &myrow, &zero, &nprow);
    const int nx = numroc_(&p, &descA[kNb], &mycol, &zero, &npcol);
    const int ldx = mx > 1 ? mx : 1, ldy = my > 1 ? my : 1;
    descinit_(s.descX2, &s.n, &p, &descA[kNb], &descA[kNb], &zero, &zero, &descA[kCtxt], &ldx,
              &info);
    descinit_(s.descY2, &s.n, &p, &descA[kMb], &descA[kNb], &zero, &zero, &descA[kCtxt], &ldy,
              &info);
    const bool ok = obtain(s.Q, L.ld, s.n) && obtain(s.R, L.ld, p) && obtain(s.W, L.ld, p) &&
                    obtain(s.X2, ldx, nx) && obtain(s.Y2, ldy, nx) && obtain(s.C, s.n, p) &&
                    obtain(s.coef, s.n) && obtain(s.h, s.n) && obtain(s.fresh, s.n, p) &&
                    obtain(s.tri2, static_cast<long long>(size) * p, p) &&
                    obtain(s.stack, static_cast<long long>(size) * p, p) && obtain(s.tau, p) &&
                    obtain(s.work, p) &&
                    obtain(s.probeStore, safeguard::probeElements(L.m > 0 ? L.m : 1, p)) &&
                    blkEstInit(s.n, p) == 0;
    /* The p x p kernels of the estimates conjugate through the workspace. */
    s.workspace = ok && wrapperInit(p, p) == 0;
    return s.workspace ? 0 : 1;
}

void pBlockRun(double normA)
{
    blkEstStart(normA);
    safeguard::probeStart(&s.probe, s.probeStore, s.L.m, s.p, kProbeSeed);
    s.rebuildNext = false;
    for (int j = 1; j <= s.nb - 1; ++j)
        step(j);
    /* The last step: M_nb only. */
    productWithA(s.nb);
    rowsGram(s.L, block(s.nb), s.p, s.R, s.p, tri.M_m[s.nb - 1]);
    ++blkEstCounters().steps;
}

Complex *pBlockBasis() { return s.Q; }
long long pBlockProductBytes() { return s.productBytes; }

void pBlockFree()
{
    Complex **all[] = {&s.Q, &s.R,     &s.W,    &s.X2,    &s.Y2,  &s.C,    &s.coef,
                       &s.h, &s.fresh, &s.tri2, &s.stack, &s.tau, &s.work, &s.probeStore};
    for (Complex **ptr : all) {
        memFree(*ptr);
        *ptr = nullptr;
    }
    blkEstFree();
    if (s.workspace)
        wrapperFree();
    s.workspace = false;
}

}  // namespace zentrova
