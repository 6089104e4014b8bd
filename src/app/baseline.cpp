#include "app/baseline.h"

#include <cstdio>

#include "linalg/lapack.h"
#include "linalg/memory.h"

namespace zentrova {

int brdInit(int n, Complex *A, Complex **Q, Complex **P, double **d, double **b)
{
    /* Obtained into locals first, so that a cleanup never sees the values
     * the caller's variables held before (arrays it has released). */
    Complex *q = nullptr, *pH = nullptr;
    double *diag = nullptr, *super = nullptr;
    *Q = *P = nullptr;
    *d = *b = nullptr;

    q = memAllocArray<Complex>(n, n);
    if (q == nullptr) {
        std::printf("brdInit: Malloc for *Q failed.\n");
        return 1;
    }
    const char *failed = nullptr;
    if ((pH = memAllocArray<Complex>(n, n)) == nullptr)
        failed = "brdInit: Malloc for *P failed.\n";
    else if ((diag = memAllocArray<double>(n)) == nullptr)
        failed = "brdInit: Malloc for *d failed.\n";
    /* n - 1 elements: none for n = 1, and that empty block counts. */
    else if ((super = memAllocArray<double>(n - 1)) == nullptr)
        failed = "brdInit: Malloc for *b failed.\n";
    if (failed != nullptr) {
        brdCleanup(A, q, pH, diag, super);
        std::printf("%s", failed);
        return 1;
    }
    *Q = q;
    *P = pH;
    *d = diag;
    *b = super;
    return 0;
}

int brd(int n, const Complex *A, double *d, double *b, Complex *Q, Complex *P)
{
    Complex *A1 = memAllocArray<Complex>(n, n);
    if (A1 == nullptr) {
        std::printf("brd: Malloc for A1.mat failed.\n");
        return 1;
    }
    const lapack_int N = n;
    ZLACPY("", &N, &N, A, &N, A1, &N);

    Complex *tauq = nullptr, *taup = nullptr, *work = nullptr;
    const char *failed = nullptr;
    if ((tauq = memAllocArray<Complex>(n)) == nullptr)
        failed = "brd: Malloc for *tauq failed.\n";
    else if ((taup = memAllocArray<Complex>(n)) == nullptr)
        failed = "brd: Malloc for *taup failed.\n";
    else if ((work = memAllocArray<Complex>(n)) == nullptr)
        failed = "brd: Malloc for *work failed.\n";
    if (failed != nullptr) {
        std::printf("%s", failed);
        memFree(A1);
        memFree(tauq);
        memFree(taup);
        return 1;
    }

    /* LWORK = n: the minimum of ZGEBRD (max(1, M, N)) and of ZUNGBR
     * (max(1, min(M, N))) for a square matrix. The INFO results are not
     * examined: the arguments are valid by construction, and an illegal one
     * would be reported by the library's handler. */
    const lapack_int lwork = n;
    lapack_int info = 0;
    zgebrd_(&N, &N, A1, &N, d, b, tauq, taup, work, &lwork, &info);
    /* A1 holds B and the reflectors of both factors; each factor is formed
     * from its own copy. */
    ZLACPY("", &N, &N, A1, &N, Q, &N);
    ZLACPY("", &N, &N, A1, &N, P, &N);
    ZUNGBR("Q", &N, &N, &N, Q, &N, tauq, work, &lwork, &info);
    ZUNGBR("P", &N, &N, &N, P, &N, taup, work, &lwork, &info);

    memFree(A1);
    memFree(tauq);
    memFree(taup);
    memFree(work);
    return 0;
}

void brdCleanup(Complex *A, Complex *Q, Complex *P, double *d, double *b)
{
    memFree(A);
    memFree(Q);
    memFree(P);
    memFree(d);
    memFree(b);
}

void brdFree(Complex *A, Complex *Q, Complex *P, double *d, double *b)
{
    brdCleanup(A, Q, P, d, b);
}

}  // namespace zentrova
