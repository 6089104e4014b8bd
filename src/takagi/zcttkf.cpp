/* zcttkf: the entry of the Takagi factorization of a complex symmetric
 * tridiagonal matrix, T = V * diag(sigma) * V^T (documented in
 * include/zentrova/takagi.h): argument checks in argument order, the quick
 * return for N = 0, then the values-only or the vectors computation. */
#include <cctype>
#include <cmath>

#include <zentrova/takagi.h>

#include "linalg/blas_threads.h"
#include "takagi/takagi.h"

namespace zentrova {

namespace {

bool allFinite(int n, const Complex *a)
{
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(a[k].re) || !std::isfinite(a[k].im))
            return false;
    return true;
}

/* !(x >= 0) also rejects a NaN. */
bool allNonnegativeFinite(int count, const double *b)
{
    for (int k = 0; k < count; ++k)
        if (!(b[k] >= 0.0) || !std::isfinite(b[k]))
            return false;
    return true;
}

/* INFO of the argument checks: 0 or -k for the k-th argument. */
int checkArguments(const char *jobv, const int *n, const Complex *a, const double *b,
                   const int *ldv, bool *wantV)
{
    const char job = static_cast<char>(std::toupper(static_cast<unsigned char>(*jobv)));
    if (job != 'N' && job != 'V')
        return -1;
    *wantV = job == 'V';
    if (*n < 0)
        return -2;
    if (!allFinite(*n, a))
        return -3;
    if (*n > 1 && !allNonnegativeFinite(*n - 1, b))
        return -4;
    if (*wantV && *ldv < (*n > 1 ? *n : 1))
        return -7;
    return 0;
}

}  // namespace

double tridiagNormInf(int n, const Complex *a, const double *b)
{
    double norm = 0.0;
    for (int k = 0; k < n; ++k) {
        double row = std::hypot(a[k].re, a[k].im);
        if (k > 0)
            row += b[k - 1];
        if (k + 1 < n)
            row += b[k];
        norm = std::fmax(norm, row);
    }
    return norm;
}

}  // namespace zentrova

extern "C" void zcttkf(const char *jobv, const int *n, const Complex *a, const double *b,
                       double *sigma, Complex *V, const int *ldv, int *info)
{
    bool wantV = false;
    *info = zentrova::checkArguments(jobv, n, a, b, ldv, &wantV);
    if (*info != 0 || *n == 0)
        return;
    const zentrova::BlasCallGuard guard;
    if (!wantV) {
        *info = zentrova::takagiValues(*n, a, b, sigma);
        return;
    }
    *info = zentrova::takagiVectors(*n, a, b, sigma, V, *ldv);
}
