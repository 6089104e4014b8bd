#include "pzcstrd/rows.h"

#include <cmath>

#include "linalg/lapack.h"

namespace zentrova {

namespace {
const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0}, kMinusOneC{-1.0, 0.0};
const int kOneI = 1;
}  // namespace

Rows rowsOf(Comm *comm, int n)
{
    Rows L;
    L.comm = comm;
    L.n = n;
    L.rb = (n + comm->size - 1) / comm->size;
    L.first = comm->rank * L.rb < n ? comm->rank * L.rb : n;
    L.m = rowsCount(L, comm->rank);
    L.ld = L.m > 1 ? L.m : 1;
    return L;
}

int rowsCount(const Rows &L, int r)
{
    const long long first = static_cast<long long>(r) * L.rb;
    if (first >= L.n)
        return 0;
    return L.n - first < L.rb ? static_cast<int>(L.n - first) : L.rb;
}

void rowsGram(const Rows &L, const Complex *V, int k, const Complex *W, int w, Complex *C)
{
    if (k == 0 || w == 0)
        return;
    /* One column by ZGEMV: the BLAS takes a general product of one column
     * through its blocked path, about 1.6 times as slow on the Lanczos
     * stage's reorthogonalizations. */
    if (L.m > 0 && w == 1) {
        zgemv_("C", &L.m, &k, &kOneC, V, &L.ld, W, &kOneI, &kZeroC, C, &kOneI, 1);
    } else if (L.m > 0) {
        zgemm_("C", "N", &k, &w, &L.m, &kOneC, V, &L.ld, W, &L.ld, &kZeroC, C, &k, 1, 1);
    } else {
        for (long long i = 0; i < static_cast<long long>(k) * w; ++i)
            C[i] = kZeroC;
    }
    commSum(L.comm, C, k * w);
}

void rowsSubtract(const Rows &L, const Complex *V, int k, const Complex *C, int w, Complex *W)
{
    if (k == 0 || w == 0 || L.m == 0)
        return;
    if (w == 1)
        zgemv_("N", &L.m, &k, &kMinusOneC, V, &L.ld, C, &kOneI, &kOneC, W, &kOneI, 1);
    else
        zgemm_("N", "N", &L.m, &w, &k, &kMinusOneC, V, &L.ld, C, &k, &kOneC, W, &L.ld, 1, 1);
}

void rowsGramAdjoint(const Rows &L, const Complex *V, int k, const Complex *W, int w, Complex *D)
{
    if (k == 0 || w == 0)
        return;
    if (L.m > 0) {
        zgemm_("C", "N", &w, &k, &L.m, &kOneC, W, &L.ld, V, &L.ld, &kZeroC, D, &w, 1, 1);
    } else {
        for (long long i = 0; i < static_cast<long long>(k) * w; ++i)
            D[i] = kZeroC;
    }
    commSum(L.comm, D, k * w);
}

void rowsSubtractAdjoint(const Rows &L, const Complex *V, int k, const Complex *D, int w,
                         Complex *W)
{
    if (k == 0 || w == 0 || L.m == 0)
        return;
    zgemm_("N", "C", &L.m, &w, &k, &kMinusOneC, V, &L.ld, D, &w, &kOneC, W, &L.ld, 1, 1);
}

double rowsNorm(const Rows &L, const Complex *v)
{
    double s = 0.0;
    for (int i = 0; i < L.m; ++i)
        s += v[i].re * v[i].re + v[i].im * v[i].im;
    commSum(L.comm, &s, 1);
    return std::sqrt(s);
}

void rowsScale(const Rows &L, double s, Complex *v)
{
    for (int i = 0; i < L.m; ++i)
        v[i] = Complex{v[i].re * s, v[i].im * s};
}

}  // namespace zentrova
