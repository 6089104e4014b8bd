#include "app/problem.h"

#include <cstdio>

#include "app/args.h"
#include "linalg/memory.h"
#include "linalg/random.h"

namespace zentrova {

int blkLanInit(char **argv, int *n, int *p, Complex **A, Complex **S, Complex **Q, Complex **P,
               Complex **a, double **b)
{
    /* checkArgs has accepted the same text, so the statuses carry nothing. */
    argInt(argv[1], n);
    argInt(argv[2], p);
    const int order = *n, blk = *p;

    *A = *S = *Q = *P = *a = nullptr;
    *b = nullptr;

    *A = memAllocArray<Complex>(order, order);
    if (*A == nullptr) {
        std::printf("blkLanInit: Malloc for *A failed.\n");
        return 1;
    }
    randSeed();
    randSymComplexMat(order, *A);

    *S = memAllocArray<Complex>(order, blk);
    if (*S == nullptr) {
        blkLanCleanup(*A, *S, *Q, *P, *a, *b);
        *A = nullptr;
        std::printf("blkLanInit: Malloc for *S failed.\n");
        return 1;
    }
    if (randOrthComplexMat(order, blk, *S) != 0) {
        blkLanCleanup(*A, *S, *Q, *P, *a, *b);
        *A = *S = nullptr;
        return 1;
    }

    /* Each failed allocation leaves its pointer null, so the cleanup
     * releases exactly what has been obtained so far. */
    const char *failed = nullptr;
    if ((*Q = memAllocArray<Complex>(order, order)) == nullptr)
        failed = "blkLanInit: Malloc for *Q failed.\n";
    else if ((*P = memAllocArray<Complex>(order, order)) == nullptr)
        failed = "blkLanInit: Malloc for *P failed.\n";
    else if ((*a = memAllocArray<Complex>(order)) == nullptr)
        failed = "blkLanInit: Malloc for *a failed.\n";
    /* n - 1 elements: none for n = 1, and that empty block counts. */
    else if ((*b = memAllocArray<double>(order - 1)) == nullptr)
        failed = "blkLanInit: Malloc for *b failed.\n";
    if (failed != nullptr) {
        blkLanCleanup(*A, *S, *Q, *P, *a, *b);
        *A = *S = *Q = *P = *a = nullptr;
        *b = nullptr;
        std::printf("%s", failed);
        return 1;
    }
    return 0;
}

void blkLanCleanup(Complex *A, Complex *S, Complex *Q, Complex *P, Complex *a, double *b)
{
    memFree(A);
    memFree(S);
    memFree(Q);
    memFree(P);
    memFree(a);
    memFree(b);
}

void blkLanFree(Complex *S, Complex *Q, Complex *P, Complex *a, double *b)
{
    blkLanCleanup(nullptr, S, Q, P, a, b);
}

}  // namespace zentrova
