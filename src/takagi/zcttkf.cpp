/* zcttkf: the entry of the Takagi factorization of a complex symmetric
 * tridiagonal matrix, T = V * diag(sigma) * V^T (documented in
 * include/zentrova/takagi.h): argument checks in argument order, the quick
 * return for N = 0, then the values-only or the vectors computation. */
#include <cctype>
#include <cmath>

#include <zentrova/takagi.h>

#include "linalg/call.h"
#include "linalg/memory.h"
#include "takagi/takagi.h"
#include "takagi/workspace.h"
#include "zcstrd/safeguard.h"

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

/* The exponent e by which T is scaled (2^e, exact) before it is factored,
 * or 0. Inside [scaleMin, 1/scaleMin] = [2^-484.5, 2^484.5] (LAPACK's
 * drivers' sqrt(safmin/eps)) in its largest part T is factored as it is:
 * there the sums of three entries in ||T||_inf, the squares of the band
 * reduction's rotations and the growth of an inverse iteration solve,
 * about 1 / (N eps ||H||), all stay far inside the range of doubles.
 * Outside it the growth overflows for a T near underflow (from about
 * 1e-292 down) and the sums for one near overflow; T is then brought to a
 * largest part in [1, 2) and the sigma scaled back. */
int exponentFor(int n, const Complex *a, const double *b)
{
    double largest = safeguard::largestPart(a, n, 1, n);
    for (int k = 0; k + 1 < n; ++k)
        largest = std::fmax(largest, b[k]);
    const double least = safeguard::scaleMin();
    return safeguard::scaleExponent(largest, least, 1.0 / least);
}

/* The values, or values and vectors, of the checked T (n >= 1). */
int factor(bool wantV, int n, const Complex *a, const double *b, double *sigma, Complex *V, int ldv)
{
    return wantV ? takagiVectors(n, a, b, sigma, V, ldv) : takagiValues(n, a, b, sigma);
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
    zcttkfw(jobv, n, a, b, sigma, V, ldv, nullptr, info);
}

extern "C" void zcttkfw(const char *jobv, const int *n, const Complex *a, const double *b,
                        double *sigma, Complex *V, const int *ldv, ZcstkfWorkspace *work, int *info)
{
    const zentrova::CallScope call(0, nullptr, nullptr, zentrova::workspaceOf(work));
    bool wantV = false;
    *info = zentrova::checkArguments(jobv, n, a, b, ldv, &wantV);
    if (*info != 0 || *n == 0)
        return;
    const int e = zentrova::exponentFor(*n, a, b);
    if (e == 0) {
        *info = zentrova::factor(wantV, *n, a, b, sigma, V, *ldv);
        return;
    }
    /* T scaled by 2^e into a copy; V does not change with the scale,
     * sigma is scaled back. */
    const int N = *n;
    zentrova::WorkArrays copy;
    Complex *as = copy.take<Complex>(N);
    double *bs = copy.take<double>(N);
    if (!copy.ok()) {
        *info = 1;
        return;
    }
    zentrova::safeguard::scaleEntries(a, N, 1, N, e, as, N);
    for (int k = 0; k + 1 < N; ++k)
        bs[k] = std::ldexp(b[k], e);
    *info = zentrova::factor(wantV, N, as, bs, sigma, V, *ldv);
    if (*info == 0)
        for (int k = 0; k < N; ++k)
            sigma[k] = std::ldexp(sigma[k], -e);
}
