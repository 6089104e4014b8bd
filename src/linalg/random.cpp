/* Random test data. Every number of the system comes from ZLARNV/DLARNV with
 * the one module-level seed `iseed` and distribution code `idist` = 2
 * (uniform on (-1, 1), for complex numbers in each part). */
#include "linalg/random.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "linalg/lapack.h"
#include "linalg/memory.h"

namespace zentrova {

namespace {

/* LAPACK's seed: each element in 0..4095, the fourth odd. All zero (invalid)
 * until randSeed or randSetSeed runs. */
thread_local lapack_int iseed[4] = {0, 0, 0, 0};
const lapack_int idist = 2;

/* LAPACK's seed range: elements 0..4095. */
const lapack_int kSeedModulus = 4096;

}  // namespace

void randSeed()
{
    for (int i = 0; i < 3; ++i)
        iseed[i] =
            static_cast<lapack_int>(static_cast<uint32_t>(std::time(nullptr)) % kSeedModulus);
    iseed[3] = 1;
}

int randSetSeed(const int seed[4])
{
    for (int i = 0; i < 4; ++i)
        if (seed[i] < 0 || seed[i] >= kSeedModulus)
            return 1;
    if (seed[3] % 2 == 0)
        return 1;
    for (int i = 0; i < 4; ++i)
        iseed[i] = seed[i];
    return 0;
}

void randRestoreSeed(const int seed[4])
{
    for (int i = 0; i < 4; ++i)
        iseed[i] = seed[i];
}

void randGetSeed(int seed[4])
{
    for (int i = 0; i < 4; ++i)
        seed[i] = iseed[i];
}

void randComplexMat(ZMatrix *M)
{
    const lapack_int count = M->rows * M->cols;
    zlarnv_(&idist, iseed, &count, M->mat);
}

void randComplexMatSeeded(int seed[4], ZMatrix *M)
{
    const lapack_int count = M->rows * M->cols;
    zlarnv_(&idist, seed, &count, M->mat);
}

void randSymComplexMat(int n, Complex *A)
{
    const size_t ld = static_cast<size_t>(n);
    /* Column i from its diagonal down, columns in order. */
    for (int i = 0; i < n; ++i) {
        const lapack_int count = n - i;
        zlarnv_(&idist, iseed, &count, A + i + i * ld);
    }
    /* Mirror the strict lower triangle, without conjugation: A = A^T. */
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            A[j + i * ld] = A[i + j * ld];
}

int randOrthComplexMat(int m, int n, Complex *Q)
{
    if (n < 1 || m < n) {
        std::printf("randOrthComplexMat: Wrong matrix shape.\n");
        return 1;
    }
    const lapack_int k = m < n ? m : n, lwork = n;
    const long long count = static_cast<long long>(m) * n;
    double *Rand = memAllocArray<double>(m, n);
    if (Rand == nullptr) {
        std::printf("randOrthComplexMat: Malloc for Rand.mat failed.\n");
        return 1;
    }
    {
        /* DLARNV takes an INTEGER count; draw in chunks when m*n exceeds it. */
        long long done = 0;
        while (done < count) {
            const long long left = count - done;
            const lapack_int chunk = static_cast<lapack_int>(left > (1 << 30) ? (1 << 30) : left);
            dlarnv_(&idist, iseed, &chunk, Rand + done);
            done += chunk;
        }
    }
    /* Each failed allocation leaves its pointer null; one release below
     * serves every path. */
    Complex *W = nullptr, *tauQ = nullptr, *workQ = nullptr;
    const char *failed = nullptr;
    if ((W = memAllocArray<Complex>(m, n)) == nullptr)
        failed = "randOrthComplexMat: Malloc for Rand.mat failed.\n";
    else if ((tauQ = memAllocArray<Complex>(k)) == nullptr)
        failed = "randOrthMat: Malloc for *tau failed.\n";
    else if ((workQ = memAllocArray<Complex>(lwork)) == nullptr)
        failed = "randOrthMat: Malloc for *work failed.\n";
    if (failed == nullptr) {
        for (long long i = 0; i < count; ++i)
            W[i] = Complex{Rand[i], 0.0};
        lapack_int info = 0;
        zgeqrf_(&m, &n, W, &m, tauQ, workQ, &lwork, &info);
        zungqr_(&m, &n, &k, W, &m, tauQ, workQ, &lwork, &info);
        ZLACPY("", &m, &n, W, &m, Q, &m);
    }
    memFree(W);
    memFree(Rand);
    memFree(tauQ);
    memFree(workQ);
    if (failed != nullptr) {
        std::printf("%s", failed);
        return 1;
    }
    return 0;
}

void randComplexVec(ZVector *v) { zlarnv_(&idist, iseed, &v->len, v->vec); }

Complex randComplex()
{
    Complex z;
    const lapack_int one = 1;
    zlarnv_(&idist, iseed, &one, &z);
    return z;
}

}  // namespace zentrova
