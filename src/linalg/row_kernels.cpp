/* The one-process row kernels and the orthogonalization against a basis
 * over a row kernel set (row_kernels.h). */
#include "linalg/row_kernels.h"

#include "linalg/matrix.h"
#include "linalg/vector.h"

namespace zentrova {

namespace {

void localGram(void * /*context*/, const ZMatrix *V, const ZMatrix *X, ZMatrix *C)
{
    mmult("+", V, "H", X, "N", nullptr, C);
}

void localGramAdjoint(void * /*context*/, const ZMatrix *V, const ZMatrix *X, ZMatrix *D)
{
    mmult("+", X, "H", V, "N", nullptr, D);
}

void localSubtract(void * /*context*/, const ZMatrix *V, const ZMatrix *C, const char *opC,
                   ZMatrix *X)
{
    mmult("-", V, "N", C, opC, X, X);
}

void localGramVector(void * /*context*/, const ZMatrix *V, const Complex *x, Complex *h)
{
    const ZVector xv{const_cast<Complex *>(x), V->rows};
    ZVector hv{h, V->cols};
    mvmult(V, "C", &xv, nullptr, &hv);
}

void localSubtractVector(void * /*context*/, const ZMatrix *V, Complex *h, Complex *x)
{
    for (int i = 0; i < V->cols; ++i)
        h[i] = Complex{-h[i].re, -h[i].im};
    const ZVector hv{h, V->cols};
    ZVector xv{x, V->rows};
    mvmult(V, "N", &hv, &xv, &xv);
}

void localDot(void * /*context*/, int rows, const Complex *x, const Complex *y, Complex *c)
{
    const ZVector xv{const_cast<Complex *>(x), rows}, yv{const_cast<Complex *>(y), rows};
    vmult(&xv, "H", &yv, c);
}

double localNorm(void * /*context*/, int rows, const Complex *x)
{
    const ZVector xv{const_cast<Complex *>(x), rows};
    return vnorm(&xv);
}

void localProbeSums(void * /*context*/, const Complex *Z, int buckets, const ZMatrix *V, Complex *C)
{
    const ZMatrix Zm{const_cast<Complex *>(Z), V->rows, buckets};
    ZMatrix Cm{C, buckets, V->cols};
    mmult("+", &Zm, "H", V, "N", nullptr, &Cm); /* C = Z^H V */
}

}  // namespace

RowKernels localRowKernels(int n, bool blocked)
{
    /* Every row here (first 0, ld n), and no scratch for whole draws. */
    return RowKernels{nullptr,
                      n,
                      n,
                      0,
                      nullptr,
                      blocked,
                      localGram,
                      localGramAdjoint,
                      localSubtract,
                      localGramVector,
                      localSubtractVector,
                      localDot,
                      localNorm,
                      localProbeSums,
                      nullptr};
}

double orthAgainst(const RowKernels &k, Complex *v, const ZMatrix *basis, Complex *h, Complex *coef,
                   int *passes, int minPasses)
{
    const int m = basis->cols;
    double before = k.norm(k.context, k.rows, v);
    if (m == 0)
        return before;
    double after = before;
    for (int pass = 1; pass <= orth::kMaxPasses; ++pass) {
        k.gramVector(k.context, basis, v, h); /* h = B^H v */
        if (coef != nullptr)
            for (int i = 0; i < m; ++i) {
                coef[i].re += h[i].re;
                coef[i].im += h[i].im;
            }
        k.subtractVector(k.context, basis, h, v); /* v -= B h */
        after = k.norm(k.context, k.rows, v);
        if (passes != nullptr)
            ++*passes;
        /* minPasses at least; again while a pass cancels most of what it
         * found. */
        if (pass >= minPasses && !(after < orth::kRepeatRatio * before))
            break;
        before = after;
    }
    return after;
}

}  // namespace zentrova
