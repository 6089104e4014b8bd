#include "app/checks.h"

#include <cstdio>

#include "linalg/matrix.h"
#include "linalg/memory.h"

namespace zentrova {

namespace {

/* An n x n record over an array the check only reads; the kernels take
 * non-const records but write only their output operand. */
ZMatrix view(int n, const Complex *X) { return ZMatrix{const_cast<Complex *>(X), n, n}; }

/* Obtains an n x n work matrix; its mat is null on failure. */
ZMatrix work(int n) { return ZMatrix{memAllocArray<Complex>(n, n), n, n}; }

/* |R| / n^2, the divisor formed in double: n*n overflows an int from
 * n = 46341 on. */
double scaled(const ZMatrix *R)
{
    const double order = R->rows;
    return mnorm(R) / (order * order);
}

/* Prints one measure line: the caption followed by the value, or by "not
 * available" when the measure could not be formed. */
void printMeasure(const char *caption, int status, double e)
{
    if (status == 0)
        std::printf("%s%1.3e\n", caption, e);
    else
        std::printf("%snot available\n", caption);
}

}  // namespace

int orthErr(const ZMatrix *M, double *e)
{
    ZMatrix R{memAllocArray<Complex>(M->rows, M->cols), M->rows, M->cols};
    if (R.mat == nullptr) {
        std::printf("orthErr: Malloc for R.mat failed.\n");
        return 1;
    }
    mmult("+", M, "H", M, "N", nullptr, &R);
    for (int i = 0; i < R.rows; ++i)
        R.mat[i + static_cast<size_t>(i) * R.rows].re -= 1.0;
    *e = scaled(&R);
    memFree(R.mat);
    return 0;
}

int triErrChk(int n, const Complex *A, const Complex *a, const double *b, const Complex *Q,
              const Complex *P)
{
    const ZMatrix Am = view(n, A), Qm = view(n, Q), Pm = view(n, P);
    const size_t ld = static_cast<size_t>(n);

    ZMatrix R1 = work(n);
    if (R1.mat == nullptr) {
        std::printf("triErrChk: Malloc for R1.mat failed.\n");
        return 1;
    }
    /* U = Q P, the whole transformation of the two stages. */
    mmult("+", &Qm, "N", &Pm, "N", nullptr, &R1);
    double e = 0.0;
    int status = orthErr(&R1, &e);
    printMeasure("\nError in orthogonality: ", status, e);
    int missing = status;

    ZMatrix Tmp = work(n);
    if (Tmp.mat == nullptr) {
        memFree(R1.mat);
        std::printf("brdErrChk: Malloc for Tmp.mat failed.\n");
        return 1;
    }
    ZMatrix R2 = work(n);
    if (R2.mat == nullptr) {
        memFree(R1.mat);
        memFree(Tmp.mat);
        std::printf("triErrChk: Malloc for R2.mat failed.\n");
        return 1;
    }

    /* R2 = U^H A conj(U). The conjugated factor needs bmmult's own copy; if
     * that copy cannot be had, R2 is never written and has no measure. */
    bmmult("+", &R1, "H", &Am, "N", nullptr, &Tmp);
    status = bmmult("+", &Tmp, "N", &R1, "C", nullptr, &R2);
    if (status == 0) {
        /* R2 - T: complex diagonal, real symmetric off-diagonal. */
        for (int j = 0; j < n; ++j) {
            Complex &diag = R2.mat[j + j * ld];
            diag.re -= a[j].re;
            diag.im -= a[j].im;
            if (j + 1 < n) {
                R2.mat[j + (j + 1) * ld].re -= b[j]; /* T(j, j+1) */
                R2.mat[(j + 1) + j * ld].re -= b[j]; /* T(j+1, j) */
            }
        }
        e = scaled(&R2);
    }
    printMeasure("Error in factorization: ", status, e);

    memFree(R1.mat);
    memFree(R2.mat);
    memFree(Tmp.mat);
    return (missing != 0 || status != 0) ? 1 : 0;
}

int brdFactErr(int n, const Complex *A, const double *d, const double *b, const Complex *Q,
               const Complex *P)
{
    const ZMatrix Am = view(n, A), Qm = view(n, Q), Pm = view(n, P);
    const size_t ld = static_cast<size_t>(n);

    double e = 0.0;
    int status = orthErr(&Qm, &e);
    printMeasure("\nError in orthogonality of Q: ", status, e);
    int missing = status;
    /* The array P holds P^H, so this is |P P^H - I| / n^2. */
    status = orthErr(&Pm, &e);
    printMeasure("Error in orthogonality of P: ", status, e);
    missing |= status;

    ZMatrix R = work(n);
    if (R.mat == nullptr) {
        std::printf("brdFactErr: Malloc for R.mat failed.\n");
        return 1;
    }
    ZMatrix Tmp = work(n);
    if (Tmp.mat == nullptr) {
        memFree(R.mat);
        std::printf("brdErrChk: Malloc for Tmp.mat failed.\n");
        return 1;
    }

    /* R = Q^H A (P^H)^H = Q^H A P, which is B in exact arithmetic. Neither
     * product conjugates without transposing, so neither allocates. */
    bmmult("+", &Qm, "H", &Am, "N", nullptr, &Tmp);
    bmmult("+", &Tmp, "N", &Pm, "H", nullptr, &R);
    for (int i = 0; i < n; ++i) {
        R.mat[i + i * ld].re -= d[i];
        if (i + 1 < n)
            R.mat[i + (i + 1) * ld].re -= b[i];
    }
    e = scaled(&R);
    std::printf("Error in factorization: %1.3e\n", e);

    memFree(R.mat);
    memFree(Tmp.mat);
    return missing != 0 ? 1 : 0;
}

}  // namespace zentrova
