#include "takagi_k/restart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <zentrova/takagi.h>

#include "linalg/lapack.h"

namespace zentrova {

namespace {

Complex &at(Complex *X, int ld, int i, int j) { return X[i + static_cast<size_t>(ld) * j]; }
Complex at(const Complex *X, int ld, int i, int j) { return X[i + static_cast<size_t>(ld) * j]; }

/* C conj(v) for the p x nb C (leading dimension ldc) and the nb-vector v,
 * row r. */
Complex couplingRow(const Complex *C, int ldc, int r, int nb, const Complex *v)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < nb; ++i) {
        const Complex c = at(C, ldc, r, i);
        re += c.re * v[i].re + c.im * v[i].im;
        im += c.im * v[i].re - c.re * v[i].im;
    }
    return Complex{re, im};
}

}  // namespace

int kkRitz(int nb, int p, const Complex *T, int ldt, double *sigma, Complex *V, int ldv,
           double *res)
{
    const int zero = 0;
    int info = 0;
    zcstkf("V", &nb, T, &ldt, &zero, sigma, V, &ldv, nullptr, &info);
    if (info != 0)
        return info;
    const Complex *C = T + nb;
    for (int j = 0; j < nb; ++j) {
        const Complex *v = V + static_cast<size_t>(ldv) * j;
        /* The 2-norm of the p-vector without squares that could overflow. */
        double scale = 0.0, sum = 1.0;
        for (int r = 0; r < p; ++r) {
            const Complex z = couplingRow(C, ldt, r, nb, v);
            for (double x : {std::fabs(z.re), std::fabs(z.im)}) {
                if (x == 0.0)
                    continue;
                if (scale < x) {
                    sum = 1.0 + sum * (scale / x) * (scale / x);
                    scale = x;
                } else {
                    sum += (x / scale) * (x / scale);
                }
            }
        }
        res[j] = scale * std::sqrt(sum);
    }
    return 0;
}

void kkRestart(int n, int nb, int p, int kk, Complex *Q, Complex *T, int ldt, const double *sigma,
               const Complex *V, int ldv, Complex *scratch)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    /* Q(rows, 0 .. kk-1) = Q(rows, 0 .. nb-1) V_kk, a chunk of rows at a
     * time: each chunk's result depends on the same rows of Q only. */
    for (int r0 = 0; r0 < n; r0 += kKkChunkRows) {
        const int rows = std::min(static_cast<int>(kKkChunkRows), n - r0);
        ZGEMM("N", "N", &rows, &kk, &nb, &one, Q + r0, &n, V, &ldv, &zero, scratch, &rows);
        ZLACPY("A", &rows, &kk, scratch, &rows, Q + r0, &n);
    }
    /* The next block follows the kept vectors. */
    ZLACPY("A", &n, &p, Q + static_cast<size_t>(n) * nb, &n, Q + static_cast<size_t>(n) * kk, &n);

    /* S = C conj(V_kk) into rows kk .. kk+p-1 (C's rows nb .. nb+p-1 are
     * read first: kk < nb, and S is formed into the scratch). */
    const Complex *C = T + nb;
    for (int j = 0; j < kk; ++j)
        for (int r = 0; r < p; ++r)
            scratch[r + static_cast<size_t>(p) * j] =
                couplingRow(C, ldt, r, nb, V + static_cast<size_t>(ldv) * j);
    ZLASET("A", &ldt, &ldt, &zero, &zero, T, &ldt);
    for (int j = 0; j < kk; ++j) {
        at(T, ldt, j, j) = Complex{sigma[j], 0.0};
        for (int r = 0; r < p; ++r) {
            const Complex s = scratch[r + static_cast<size_t>(p) * j];
            at(T, ldt, kk + r, j) = s;
            at(T, ldt, j, kk + r) = s;
        }
    }
}

void kkVectors(int n, int nb, int k, const Complex *Q, const Complex *V, int ldv, Complex *W,
               int ldw)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    ZGEMM("N", "N", &n, &k, &nb, &one, Q, &n, V, &ldv, &zero, W, &ldw);
}

}  // namespace zentrova
