#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <zentrova/zcstrd.h>

#include "app/args.h"
#include "app/baseline.h"
#include "app/checks.h"
#include "app/memory_need.h"
#include "app/problem.h"

namespace zentrova {

namespace {

/* The banners' rule, 19 "=" on each side. */
const char SEP[] = "===================";

/* Run time in seconds of the interval [t0, t1] of clock() ticks. */
double seconds(std::clock_t t0, std::clock_t t1)
{
    return static_cast<double>(t1 - t0) / static_cast<double>(CLOCKS_PER_SEC);
}

/* Only a run that takes longer than this many seconds is compared: shorter
 * times are too coarse at clock()'s resolution to be worth a ratio. */
const double COMPARE_AFTER = 1.0;

}  // namespace

void printComparison(float tLanczos, float tBaseline)
{
    const float tmax = tLanczos > tBaseline ? tLanczos : tBaseline;
    if (tmax > COMPARE_AFTER)
        std::printf("\nRun time comparison: Block Lanczos/Bidiagonalization = %5.1f%%\n",
                    static_cast<double>(tLanczos) / static_cast<double>(tmax) * 100.0);
}

int zentrovaMain(int argc, char **argv)
{
    int n = 0, p = 0, info = 0;
    Complex *A = nullptr, *S = nullptr, *Q = nullptr, *P = nullptr, *a = nullptr;
    double *b = nullptr, *d = nullptr;
    char sep[sizeof SEP];
    std::strcpy(sep, SEP);

    if (checkArgs(argc, argv, &n, &p) != 0)
        return 1;
    /* A size the machine cannot hold is refused before anything is
     * allocated, rather than left to drive it into swap. */
    if (memoryCheck(n, p) != 0)
        return 1;
    if (blkLanInit(argv, &n, &p, &A, &S, &Q, &P, &a, &b) != 0)
        return 1;

    std::printf("\n%s Block Lanczos Algorithm %s\n", sep, sep);
    std::clock_t t0 = std::clock();
    zcstrd(&n, A, &p, S, a, b, Q, P, &info);
    std::clock_t t1 = std::clock();
    /* zcstrd has printed why; its arrays stay as they are. */
    if (info != 0)
        return 1;
    const double lanczosSeconds = seconds(t0, t1);
    std::printf("\nBlock Lanczos tridiagonalization: %5.2f seconds\n", lanczosSeconds);
    const float tLanczos = static_cast<float>(lanczosSeconds);

    /* An early end of the Lanczos recurrence leaves T of a smaller order and
     * the trailing columns of P zero; the measures below then show it, and
     * this line says why. */
    ZcstrdStats stats;
    zcstrdLastStats(&stats);
    if (stats.order < n)
        std::printf("Lanczos recurrence ended early: T has order %d, not %d.\n", stats.order, n);

    triErrChk(n, A, a, b, Q, P);
    blkLanFree(S, Q, P, a, b);
    S = Q = P = a = nullptr;
    b = nullptr;

    std::printf("\n%s LAPACK Bidiagonalization %s\n", sep, sep);
    if (brdInit(n, A, &Q, &P, &d, &b) != 0)
        return 1;
    t0 = std::clock();
    const int brdStatus = brd(n, A, d, b, Q, P);
    t1 = std::clock();
    /* A failed baseline has written nothing worth timing or measuring. */
    if (brdStatus != 0) {
        brdFree(A, Q, P, d, b);
        return 1;
    }
    const double baselineSeconds = seconds(t0, t1);
    std::printf("\nBidiagonalization: %5.2f seconds\n", baselineSeconds);
    const float tBaseline = static_cast<float>(baselineSeconds);

    printComparison(tLanczos, tBaseline);
    brdFactErr(n, A, d, b, Q, P);
    brdFree(A, Q, P, d, b);
    return 0;
}

}  // namespace zentrova
