/* The two computations behind zcttkf (include/zentrova/takagi.h), for a
 * complex symmetric tridiagonal T with diagonal a(1..n) and off-diagonal
 * b(1..n-1) whose arguments zcttkf has checked (n >= 1):
 *
 *   takagiValues:  sigma = the singular values of T, descending;
 *   takagiVectors: sigma and a unitary V (n x n, leading dimension ldv >= n) with
 *                  T = V * diag(sigma) * V^T.
 *
 * Each obtains its working storage, computes into it, writes sigma (and V)
 * only on success, and releases everything before it returns. They return
 * the INFO of zcttkf: 0, 1 (no storage) or 2 (no convergence). */
#ifndef ZENTROVA_TAKAGI_TAKAGI_H
#define ZENTROVA_TAKAGI_TAKAGI_H

#include <cstddef>

#include <zentrova/complex.h>

#include "linalg/memory.h"

namespace zentrova {

int takagiValues(int n, const Complex *a, const double *b, double *sigma);
int takagiVectors(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv);

/* takagiVectors is takagiVectorsSvd with kMethodChoose (svd_vectors.cpp):
 * T split at negligible off-diagonals, each block factored from its
 * singular value decomposition (O(n^3) for every spectrum) or, with
 * kMethodChoose, by takagiVectorsInverse (inverse iteration on the real
 * band form, vectors.cpp) where that is faster: a block without null values
 * or large clusters. kMethodSvd takes the first for every block. Same
 * arguments and INFO as takagiVectors; `values` (n, or null), T's values
 * as takagiValues gives them, spares takagiVectorsInverse computing them
 * again (it may be sigma). Each holds a VectorsThreads (takagi/products.h)
 * for its whole length, so that sigma and V are the same on any number of
 * threads; `threads` (or null) is the caller's, which takagiVectorsSvd
 * passes on to the blocks it gives takagiVectorsInverse. */
class VectorsThreads;
enum TakagiMethod { kMethodChoose = 0, kMethodSvd = 1 };
int takagiVectorsSvd(int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv,
                     TakagiMethod method);
int takagiVectorsInverse(int n, const Complex *a, const double *b, double *sigma, Complex *V,
                         int ldv, const double *values = nullptr,
                         const VectorsThreads *threads = nullptr);

/* ||T||_inf = max_k (|a_k| + b_{k-1} + b_k), an upper bound of ||T||_2
 * without overflow of squares. */
double tridiagNormInf(int n, const Complex *a, const double *b);

/* memFree of each array in the order given (the reverse of their
 * allocation), every pointer left null: the teardown of a computation's
 * arrays, which a second teardown finds empty. */
template <class... T>
void freeArrays(T *&...arrays)
{
    ((memFree(arrays), arrays = nullptr), ...);
}

/* The factorization of a zero T: sigma = 0 and V = I (n x n, leading
 * dimension ldv), which both vector methods give at once. */
inline void identityOut(int n, double *sigma, Complex *V, int ldv)
{
    for (int j = 0; j < n; ++j) {
        sigma[j] = 0.0;
        Complex *v = V + static_cast<size_t>(ldv) * j;
        for (int i = 0; i < n; ++i)
            v[i] = Complex{0.0, 0.0};
        v[j].re = 1.0;
    }
}

/* TV = T conj(X) for the n x k X (leading dimension n), T the complex
 * symmetric tridiagonal of diagonal a and off-diagonal b: the product both
 * vector methods check and refine their Takagi vectors with. */
inline void tridiagTimesConj(int n, int k, const Complex *a, const double *b, const Complex *X,
                             Complex *TV)
{
    for (int j = 0; j < k; ++j) {
        const Complex *x = X + static_cast<size_t>(n) * j;
        Complex *y = TV + static_cast<size_t>(n) * j;
        for (int i = 0; i < n; ++i) {
            /* a_i conj(x_i) */
            double re = a[i].re * x[i].re + a[i].im * x[i].im;
            double im = a[i].im * x[i].re - a[i].re * x[i].im;
            if (i > 0) {
                re += b[i - 1] * x[i - 1].re;
                im -= b[i - 1] * x[i - 1].im;
            }
            if (i + 1 < n) {
                re += b[i] * x[i + 1].re;
                im -= b[i] * x[i + 1].im;
            }
            y[i] = Complex{re, im};
        }
    }
}

}  // namespace zentrova

#endif
