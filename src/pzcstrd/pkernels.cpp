/* The distributed kernel sets; see pkernels.h. */
#include "pzcstrd/pkernels.h"

#include <cstring>

#include "linalg/lapack.h"
#include "linalg/memory.h"
#include "pzcstrd/comm.h"
#include "pzcstrd/tsqr.h"
#include "zcstrd/tbtimes.h"
#include "zcstrd/tridiag.h"

namespace zentrova {

namespace {

const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0}, kMinusOneC{-1.0, 0.0};
const int kOneI = 1;

// Every kernel gets its state back through this cast, so the context stored in a table must point
// to a DistKernels that stays at the same address while the table is in use.
DistKernels &of(void *context) { return *static_cast<DistKernels *>(context); }

// No leading dimension is passed for C, so its columns must be packed with V->cols entries each; V
// and X are local row blocks in the layout of L.
void gram(void *c, const ZMatrix *V, const ZMatrix *X, ZMatrix *C)
{
    rowsGram(of(c).L, V->mat, V->cols, X->mat, X->cols, C->mat);
}

void gramAdjoint(void *c, const ZMatrix *V, const ZMatrix *X, ZMatrix *D)
{
    rowsGramAdjoint(of(c).L, V->mat, V->cols, X->mat, X->cols, D->mat);
}

void subtract(void *c, const ZMatrix *V, const ZMatrix *C, const char *opC, ZMatrix *X)
{
    const Rows &L = of(c).L;
    const int k = V->cols, w = X->cols;
    // Leaving early is allowed here because the update is purely local: C already holds the summed
    // coefficients, and no other process waits for this one.
    if (k == 0 || w == 0 || L.m == 0)
        return;
    /* The flag "H" of the layer is the library's "C". */
    const char *op = opC[0] == 'H' ? "C" : opC;
    zgemm_("N", op, &L.m, &w, &k, &kMinusOneC, V->mat, &L.ld, C->mat, &C->rows, &kOneC, X->mat,
           &L.ld, 1, 1);
}

void gramVector(void *c, const ZMatrix *V, const Complex *x, Complex *h)
{
    rowsGram(of(c).L, V->mat, V->cols, x, 1, h);
}

void subtractVector(void *c, const ZMatrix *V, Complex *h, Complex *x)
{
    rowsSubtract(of(c).L, V->mat, V->cols, h, 1, x);
}

// The row count is ignored because L already knows the local rows; the result is the inner product
// over all processes, with x conjugated.
void dot(void *c, int /*rows*/, const Complex *x, const Complex *y, Complex *result)
{
    rowsGram(of(c).L, x, 1, y, 1, result);
}

double norm(void *c, int /*rows*/, const Complex *x) { return rowsNorm(of(c).L, x); }

void probeSums(void *c, const Complex *Z, int nbk, const ZMatrix *V, Complex *C)
{
    const Rows &L = of(c).L;
    const int w = V->cols;
    // A process without rows must still supply zeros and reach the sum below, which is collective;
    // returning early would leave the other processes waiting.
    if (L.m > 0)
        zgemm_("C", "N", &nbk, &w, &L.m, &kOneC, Z, &L.m, V->mat, &L.ld, &kZeroC, C, &nbk, 1, 1);
    else
        for (int i = 0; i < nbk * w; ++i)
            C[i] = kZeroC;
    commSum(L.comm, C, nbk * w);
}

void agree(void *c, const void *data, size_t bytes, const char *what)
{
    commCheckAgree(of(c).L.comm, data, bytes, what);
}

RowKernels rowKernels(DistKernels *d)
{
    /* One reduction per pass whatever the range: the wide shapes (blocked). */
    const Rows &L = d->L;
    // The initializers are positional and must follow the member order of RowKernels. The row
    // counts are copied from L, so L has to be set first; rows.whole is filled in by the init
    // functions once its storage exists.
    return RowKernels{d,    L.m,         L.ld,     L.first,    nullptr,        true,
                      gram, gramAdjoint, subtract, gramVector, subtractVector, dot,
                      norm, probeSums,   agree};
}

// distBlockInit does not set this value, so it must be stored in the context before the block
// stage asks for it.
double normA(void *c) { return of(c).normA; }

/* R = scale * A conj(Q_j). */
void productWithA(void *c, const ZMatrix *Qj, ZMatrix *R, double scale)
{
    DistKernels &d = of(c);
    const int m = d.L.m, p = d.p, n = d.L.n, ld = d.L.ld;
    for (int col = 0; col < p; ++col)
        for (int i = 0; i < m; ++i) {
            const Complex z = Qj->mat[i + static_cast<size_t>(col) * ld];
            d.W[i + static_cast<size_t>(col) * ld] = Complex{z.re, -z.im};
        }
    const int ctxtA = d.descA[kCtxt];
    int nprow = 0, npcol = 0, r = 0, cc = 0;
    Cblacs_gridinfo(ctxtA, &nprow, &npcol, &r, &cc);
    // The redistribution is collective over the grid, so a process with no rows in the row layout
    // still takes part. Once it returns, d.W is free for reuse.
    pzgemr2d_(&n, &p, d.W, &kOneI, &kOneI, d.descR, d.X2, &kOneI, &kOneI, d.descX2, &ctxtA);
    /* A^T conj(Q_j) is A conj(Q_j), since A = A^T in storage. On one process
     * and on grids of more than one column PZGEMM runs the transposed form
     * 1.1-1.8 times as fast (bench/README.md: zentrova_mpi_kernels product).
     * On a grid of one column it must sum partial products of all rows
     * instead, and its speed there swung from 0.4 to 2.5 times the plain
     * form's between runs, so the plain form stays. */
    const char *opA = npcol == 1 && nprow > 1 ? "N" : "T";
    pzgemm_(opA, "N", &n, &p, &n, &kOneC, d.A, &kOneI, &kOneI, d.descA, d.X2, &kOneI, &kOneI,
            d.descX2, &kZeroC, d.Y2, &kOneI, &kOneI, d.descY2, 1, 1);
    pzgemr2d_(&n, &p, d.Y2, &kOneI, &kOneI, d.descY2, R->mat, &kOneI, &kOneI, d.descR, &ctxtA);
    /* Moved in and out, and PZGEMM's share: the rows of Q_j its columns of
     * A need and the partial sums of its rows (a model, not a count). */
    d.productBytes += 2LL * m * p * 16 + (static_cast<long long>(n) / npcol) * p * 16 +
                      (nprow > 1 ? (static_cast<long long>(n) / nprow) * p * 16 : 0);
    // The scale is applied to the local rows after the product, so the caller's A is never
    // modified.
    if (scale != 1.0)
        for (int col = 0; col < p; ++col)
            rowsScale(d.L, scale, R->mat + static_cast<size_t>(col) * ld);
}

// d.W serves as scratch here although productWithA also fills it: the conjugated block it held is
// no longer needed once the product is formed.
void qr(void *c, const ZMatrix *R, ZMatrix *Q, ZMatrix *B)
{
    DistKernels &d = of(c);
    const TsqrWork work{d.W, d.tri2, d.stack, d.tau, d.work};
    tallSkinnyQR(d.L, d.p, R->mat, work, Q->mat, B->mat);
}

// Must run after the block stage has left its M and B blocks in tri and before the first
// bandProduct, which reads d.band.
void bandStart(void *c)
{
    DistKernels &d = of(c);
    bandFromBlocks(d.L.n / tri.blkSize, tri.blkSize, tri.M_m, tri.B_m, d.band);
}

/* r = T_b conj(p_k) on this process's rows, from p_k gathered whole. */
void bandProduct(void *c, const Complex *v, Complex *r)
{
    DistKernels &d = of(c);
    const Rows &L = d.L;
    commGather(L.comm, v, d.v, d.counts.data(), d.displs.data());
    // The result is indexed by global row: with L.first = 4 and L.m = 4, entries 4 to 7 of d.y are
    // this process's share, hence the offset in the copy below.
    bandTimesConjRows(L.n, tri.blkSize, d.band, d.v, L.first, L.first + L.m, d.y);
    std::memcpy(r, d.y + L.first, static_cast<size_t>(L.m) * sizeof(Complex));
}

/* One pass against all the intervals, one reduction. */
void intervalsPass(void *c, Complex *r, const Complex *P, int count, const int *low, const int *up)
{
    DistKernels &d = of(c);
    const Rows &L = d.L;
    // Interval bounds are 1-based and inclusive: low = 3 and up = 5 select three columns, starting
    // at P + 2 * L.ld.
    auto column = [&](int k) { return P + static_cast<size_t>(k - 1) * L.ld; };
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const int cnt = up[i] - low[i] + 1;
        if (L.m > 0)
            zgemv_("C", &L.m, &cnt, &kOneC, column(low[i]), &L.ld, r, &kOneI, &kZeroC, d.h + total,
                   &kOneI, 1);
        else
            for (int k = 0; k < cnt; ++k)
                d.h[total + k] = kZeroC;
        // The coefficients of the intervals lie end to end in d.h: intervals of 3 and 2 columns
        // use entries 0 to 2 and 3 to 4. Since d.h has n entries, the intervals together may not
        // cover more than n columns.
        total += cnt;
    }
    // All coefficients are taken from the unmodified r before anything is subtracted, which is
    // what lets a single reduction serve every interval.
    commSum(L.comm, d.h, total);
    total = 0;
    for (int i = 0; i < count; ++i) {
        const int cnt = up[i] - low[i] + 1;
        rowsSubtract(L, column(low[i]), cnt, d.h + total, 1, r);
        total += cnt;
    }
}

template <typename T>
bool obtain(T *&ptr, long long a, long long b = 1)
{
    // Extents are raised to at least one, so that a process with an empty local part still gets a
    // real block and null can only mean failure.
    ptr = memAllocArray<T>(a < 1 ? 1 : a, b < 1 ? 1 : b);
    return ptr != nullptr;
}

void release(Complex *&ptr)
{
    memFree(ptr);
    ptr = nullptr;
}

}  // namespace

// Sets up the layouts, the kernel table and the storage of the block stage. The result, 0 or 1,
// describes this process alone, so processes can differ; after a failure distBlockFree releases
// what was obtained.
int distBlockInit(DistKernels *d, const Rows &L, int ctxt1, int p, const Complex *A,
                  const int *descA)
{
    d->L = L;
    d->p = p;
    d->A = A;
    d->descA = descA;
    int n = L.n;
    const int size = L.comm->size;
    int nprow = 0, npcol = 0, myrow = 0, mycol = 0;
    Cblacs_gridinfo(descA[kCtxt], &nprow, &npcol, &myrow, &mycol);
    int info = 0, zero = 0;
    // The row layout is a grid of one column with column block p, so each process holds its rows
    // of all p columns.
    descinit_(d->descR, &n, &p, &d->L.rb, &p, &zero, &zero, &ctxt1, &d->L.ld, &info);
    /* conj(Q_j) rows follow A's columns, the product's rows A's rows. */
    const int mx = numroc_(&n, &descA[kNb], &myrow, &zero, &nprow);
    const int my = numroc_(&n, &descA[kMb], &myrow, &zero, &nprow);
    // This can be zero: with p = 32, a column block of 64 and two process columns, the first holds
    // all 32 columns and the second none.
    const int nx = numroc_(&p, &descA[kNb], &mycol, &zero, &npcol);
    // ScaLAPACK requires a local leading dimension of at least one, even where no rows are held.
    const int ldx = mx > 1 ? mx : 1, ldy = my > 1 ? my : 1;
    descinit_(d->descX2, &n, &p, &descA[kNb], &descA[kNb], &zero, &zero, &descA[kCtxt], &ldx,
              &info);
    descinit_(d->descY2, &n, &p, &descA[kMb], &descA[kNb], &zero, &zero, &descA[kCtxt], &ldy,
              &info);
    d->block = BlockKernels{rowKernels(d), d, normA, productWithA, qr};
    const bool ok = obtain(d->Q, L.ld, n) && obtain(d->W, L.ld, p) && obtain(d->X2, ldx, nx) &&
                    obtain(d->Y2, ldy, nx) &&
                    obtain(d->tri2, static_cast<long long>(size) * p, p) &&
                    obtain(d->stack, static_cast<long long>(size) * p, p) && obtain(d->tau, p) &&
                    obtain(d->work, p) && obtain(d->whole, n, p);
    d->block.rows.whole = d->whole;
    return ok ? 0 : 1;
}

// block.rows.whole keeps its copy of the released pointer, so the block table must not be used
// afterwards.
void distBlockFree(DistKernels *d)
{
    Complex **all[] = {&d->Q,     &d->W,   &d->X2,   &d->Y2,   &d->tri2,
                       &d->stack, &d->tau, &d->work, &d->whole};
    for (Complex **ptr : all)
        release(*ptr);
}

// Needs the L that distBlockInit stored. blkSize must equal tri.blkSize: the band is allocated
// from the former but filled and read with the latter.
int distLanczosInit(DistKernels *d, int blkSize)
{
    const Rows &L = d->L;
    d->counts.assign(static_cast<size_t>(L.comm->size), 0);
    d->displs.assign(static_cast<size_t>(L.comm->size), 0);
    for (int r = 0; r < L.comm->size; ++r) {
        d->counts[r] = rowsCount(L, r);
        // Offsets are capped at n for processes past the last row: n = 10 and rb = 4 on four
        // processes give 0, 4, 8 and 10, not 12.
        d->displs[r] = r * L.rb < L.n ? r * L.rb : L.n;
    }
    d->lanczos = LanczosKernels{rowKernels(d), d, bandStart, bandProduct, intervalsPass};
    const auto bandCount = static_cast<long long>(bandElements(L.n, blkSize));
    const bool ok = obtain(d->P, L.ld, L.n) && obtain(d->v, L.n) && obtain(d->band, bandCount) &&
                    obtain(d->y, L.n) && obtain(d->h, L.n) && obtain(d->fresh, L.n);
    // Here the whole-length buffer is a single vector of n entries, against n x p in the block
    // stage.
    d->lanczos.rows.whole = d->fresh;
    return ok ? 0 : 1;
}

void distLanczosFree(DistKernels *d)
{
    Complex **all[] = {&d->P, &d->v, &d->band, &d->y, &d->h, &d->fresh};
    for (Complex **ptr : all)
        release(*ptr);
}

}  // namespace zentrova
