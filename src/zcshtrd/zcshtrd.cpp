/* zcshtrd, zcshgtr, zcshmtr (include/zentrova/zcshtrd.h): argument checks,
 * scaling, the signature D, and the unitary factor U = H_1 ... H_{N-1} D.
 *
 * The reflectors are ZHETRD's in form and storage (lower triangle), so the
 * product H_1 ... H_{N-1} is formed by LAPACK's ZUNGQR after ZUNGTR's shift
 * of the vectors and applied by ZUNMTR; D, which those do not know, is kept
 * in the subdiagonal A(k+1, k), where ZHETRD keeps the off-diagonal of T and
 * which those routines read as the reflectors' implicit unit elements. */
#include <zentrova/zcshtrd.h>

#include <algorithm>
#include <cmath>

#include "linalg/call.h"
#include "linalg/lapack.h"
#include "linalg/scaling.h"
#include "zcshtrd/reduce.h"
#include "zcshtrd/two_stage.h"

namespace {

using zentrova::cshReduce;

/* The block size: at N = 1024 and 2048 on one core with the serial
 * OpenBLAS (bench/zcshtrd_bench.cpp -b, medians of 3 rounds on a shared
 * machine), nb = 16, 32, 48 and 64 came within the rounds' spread of each
 * other (0.50 .. 0.67 s and 4.3 .. 5.1 s); 32 is the middle of that range.
 * The crossover is ZHETRD's (LAPACK's ILAENV default), not measured here. */
const int kBlockSize = 32;
const int kCrossover = 128;

inline Complex &at(Complex *A, int lda, int i, int j)
{
    return A[i + static_cast<size_t>(lda) * j];
}

bool isFlag(const char *s, char c)
{
    return s != nullptr && (s[0] == c || s[0] == c + ('a' - 'A'));
}

/* The largest |Re| and |Im| over the lower triangle; -1 when an entry is
 * not finite. */
double largestLower(int n, const Complex *A, int lda)
{
    double big = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const Complex z = A[i + static_cast<size_t>(lda) * j];
            if (!std::isfinite(z.re) || !std::isfinite(z.im))
                return -1.0;
            big = std::max(big, std::max(std::fabs(z.re), std::fabs(z.im)));
        }
    return big;
}

/* The exponent that brings the largest part `big` of A's entries into
 * [1, 2) when it lies outside the library's bounds [scaleMin, 1/scaleMin]
 * (linalg/scaling.h: squares of the entries, ZLARFG's norms and the
 * products of the update, then neither overflow nor lose bits to
 * underflow), with the lower triangle of A scaled by its negative; 0 (A
 * left as it is) inside. */
int scaleIntoRange(int n, Complex *A, int lda, double big)
{
    const double least = zentrova::scaling::scaleMin();
    const int e = zentrova::scaling::scaleExponent(big, least, 1.0 / least);
    if (e != 0)
        for (int j = 0; j < n; ++j)
            zentrova::scaling::scaleEntries(&at(A, lda, j, j), n - j, 1, lda, e, &at(A, lda, j, j),
                                            lda);
    return -e;
}

int blockFor(int n, int lwork)
{
    if (n <= kCrossover || lwork < 2 * n)
        return 1;
    return std::min(kBlockSize, lwork / n);
}

}  // namespace

extern "C" {

int zcshtrdBlockSize(void) { return kBlockSize; }
int zcshtrdCrossover(void) { return kCrossover; }

void zcshtrd(const char *uplo, const int *n, Complex *A, const int *lda, Complex *a, double *b,
             Complex *tau, Complex *work, const int *lwork, int *info)
{
    const zentrova::CallScope call;
    const int N = *n;
    const bool query = *lwork == -1;
    const int optimal = N > kCrossover ? zentrova::cshReduceWorkspace(N, kBlockSize) : 1;
    if (!isFlag(uplo, 'L'))
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (*lda < std::max(1, N))
        *info = -4;
    else if (*lwork < 1 && !query)
        *info = -9;
    else
        *info = 0;
    if (*info != 0)
        return;
    if (query) {
        work[0] = Complex{static_cast<double>(optimal), 0.0};
        return;
    }
    const double big = largestLower(N, A, *lda);
    if (big < 0.0) {
        *info = -3;
        return;
    }
    work[0] = Complex{static_cast<double>(optimal), 0.0};
    if (N == 0)
        return;
    const int exponent = scaleIntoRange(N, A, *lda, big);

    /* b holds the signed subdiagonal beta until the signature is applied. */
    const int nb = blockFor(N, *lwork);
    cshReduce(N, A, *lda, b, tau, work, nb, kCrossover, *lwork);
    /* Stopped between panels at the request of the call it is part of
     * (zcstkf's progress, reduce.cpp): the outputs are partial, and that
     * call discards them. */
    if (zentrova::callStopped())
        return;

    /* D: d_1 = 1, d_{k+1} = d_k sign(beta_k), so that b_k = d_k beta_k d_{k+1}
     * = |beta_k|; T's diagonal is d_k^2 T'(k,k) = T'(k,k). */
    double d = 1.0;
    for (int k = 0; k < N; ++k) {
        Complex &diag = at(A, *lda, k, k);
        diag = Complex{std::ldexp(diag.re, exponent), std::ldexp(diag.im, exponent)};
        a[k] = diag;
        if (k + 1 < N) {
            if (b[k] < 0.0)
                d = -d;
            b[k] = std::ldexp(std::fabs(b[k]), exponent);
            at(A, *lda, k + 1, k) = Complex{d, 0.0};
        }
    }
    work[0] = Complex{static_cast<double>(optimal), 0.0};
}

void zcshgtr(const char *uplo, const int *n, Complex *A, const int *lda, const Complex *tau,
             Complex *work, const int *lwork, int *info)
{
    const zentrova::CallScope call;
    const int N = *n;
    const bool query = *lwork == -1;
    const int m = std::max(N - 1, 0);
    if (!isFlag(uplo, 'L'))
        *info = -1;
    else if (N < 0)
        *info = -2;
    else if (*lda < std::max(1, N))
        *info = -4;
    else if (*lwork < std::max(1, m) && !query)
        *info = -7;
    else
        *info = 0;
    if (*info != 0)
        return;
    int optimal = std::max(1, m);
    if (m > 0) {
        const lapack_int q = -1;
        lapack_int qinfo = 0;
        Complex size{};
        zungqr_(&m, &m, &m, A, lda, tau, &size, &q, &qinfo);
        optimal = std::max(optimal, static_cast<int>(size.re));
    }
    if (query) {
        work[0] = Complex{static_cast<double>(optimal), 0.0};
        return;
    }
    if (N == 0) {
        work[0] = Complex{1.0, 0.0};
        return;
    }
    const int ld = *lda;
    /* d_{j+1} moves from A(j+1, j) to A(0, j+1) (above the diagonal, which
     * the reduction leaves alone and U's first row has zero there), then the
     * vectors shift one column right, as ZUNGTR does, for ZUNGQR to form
     * H_1 ... H_{N-1} in A(1:N, 1:N). */
    for (int j = 1; j < N; ++j)
        at(A, ld, 0, j) = at(A, ld, j, j - 1);
    for (int j = N - 1; j >= 1; --j)
        for (int i = j + 1; i < N; ++i)
            at(A, ld, i, j) = at(A, ld, i, j - 1);
    at(A, ld, 0, 0) = Complex{1.0, 0.0};
    for (int i = 1; i < N; ++i)
        at(A, ld, i, 0) = Complex{0.0, 0.0};
    if (m > 0) {
        lapack_int qinfo = 0;
        zungqr_(&m, &m, &m, &at(A, ld, 1, 1), lda, tau, work, lwork, &qinfo);
    }
    for (int j = 1; j < N; ++j) {
        const Complex d = at(A, ld, 0, j);
        at(A, ld, 0, j) = Complex{0.0, 0.0};
        for (int i = 1; i < N; ++i) {
            Complex &u = at(A, ld, i, j);
            u = Complex{u.re * d.re - u.im * d.im, u.re * d.im + u.im * d.re};
        }
    }
    work[0] = Complex{static_cast<double>(optimal), 0.0};
}

void zcshmtr(const char *side, const char *uplo, const char *trans, const int *m, const int *n,
             Complex *A, const int *lda, const Complex *tau, Complex *C, const int *ldc,
             Complex *work, const int *lwork, int *info)
{
    const zentrova::CallScope call;
    const bool left = isFlag(side, 'L');
    const bool adjoint = isFlag(trans, 'C');
    const bool query = *lwork == -1;
    const int nq = left ? *m : *n;
    const int nw = left ? *n : *m;
    if (!left && !isFlag(side, 'R'))
        *info = -1;
    else if (!isFlag(uplo, 'L'))
        *info = -2;
    else if (!adjoint && !isFlag(trans, 'N'))
        *info = -3;
    else if (*m < 0)
        *info = -4;
    else if (*n < 0)
        *info = -5;
    else if (*lda < std::max(1, nq))
        *info = -7;
    else if (*ldc < std::max(1, *m))
        *info = -10;
    else if (*lwork < std::max(1, nw) && !query)
        *info = -12;
    else
        *info = 0;
    if (*info != 0)
        return;
    const char *sideFlag = left ? "L" : "R";
    const char *transFlag = adjoint ? "C" : "N";
    int optimal = std::max(1, nw);
    if (nq > 1 && nw > 0) {
        const lapack_int q = -1;
        lapack_int qinfo = 0;
        Complex size{};
        ZUNMTR(sideFlag, "L", transFlag, m, n, A, lda, tau, C, ldc, &size, &q, &qinfo);
        optimal = std::max(optimal, static_cast<int>(size.re));
    }
    if (query || *m == 0 || *n == 0) {
        work[0] = Complex{static_cast<double>(optimal), 0.0};
        return;
    }
    /* op(U) with U = Q D, Q = H_1 ... H_{N-1}: U C = Q (D C), U^H C =
     * D^H (Q^H C), C U = (C Q) D, C U^H = (C D^H) Q^H. */
    const int ld = *lda, ldcv = *ldc;
    auto scaleByD = [&]() {
        for (int k = 1; k < nq; ++k) {
            Complex d = at(A, ld, k, k - 1);
            if (adjoint)
                d.im = -d.im;
            if (left)
                for (int j = 0; j < *n; ++j) {
                    Complex &c = at(C, ldcv, k, j);
                    c = Complex{c.re * d.re - c.im * d.im, c.re * d.im + c.im * d.re};
                }
            else
                for (int i = 0; i < *m; ++i) {
                    Complex &c = at(C, ldcv, i, k);
                    c = Complex{c.re * d.re - c.im * d.im, c.re * d.im + c.im * d.re};
                }
        }
    };
    const bool dFirst = left != adjoint;
    if (dFirst)
        scaleByD();
    if (nq > 1) {
        lapack_int qinfo = 0;
        ZUNMTR(sideFlag, "L", transFlag, m, n, A, lda, tau, C, ldc, work, lwork, &qinfo);
    }
    if (!dFirst)
        scaleByD();
    work[0] = Complex{static_cast<double>(optimal), 0.0};
}

}  // extern "C"

void zentrova::cshTwoStageTridiagonal(int n, Complex *A, int lda, Complex *a, double *b,
                                      Complex *work, int kd)
{
    if (n <= 0)
        return;
    const int exponent = scaleIntoRange(n, A, lda, largestLower(n, A, lda));
    cshTwoStageReduce(n, kd, A, lda, a, b, work);
    if (zentrova::callStopped())
        return;
    for (int k = 0; k < n; ++k) {
        a[k] = Complex{std::ldexp(a[k].re, exponent), std::ldexp(a[k].im, exponent)};
        if (k + 1 < n)
            b[k] = std::ldexp(std::fabs(b[k]), exponent);
    }
}
