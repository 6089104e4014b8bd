/* zentrova_takagi_call: zcstkf on a matrix read from a file, timed, for the
 * comparison with the same call through the Python module
 * (bench/python_overhead.py writes the file and runs both).
 *
 *     zentrova_takagi_call FILE N REPS JOB POLICY SEED
 *
 * FILE holds the N x N matrix as raw complex128 numbers, column by column;
 * JOB is V (values and W) or N (values); POLICY is full or partial; SEED an
 * integer in 0 .. 4095 (odd), used for each of LAPACK's four seed numbers so
 * the module's call with seed (SEED, SEED, SEED, SEED) does the same work.
 * Prints the wall time of each repetition in seconds, one a line; the
 * output arrays are allocated once, outside the timing, as the module
 * allocates them before its call. */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zentrova/takagi.h>

namespace {

bool readMatrix(const char *path, std::vector<Complex> &A)
{
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    const size_t got = std::fread(A.data(), sizeof(Complex), A.size(), f);
    std::fclose(f);
    return got == A.size();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s FILE N REPS JOB POLICY SEED\n", argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[2]), reps = std::atoi(argv[3]), seed = std::atoi(argv[6]);
    const bool vectors = std::strcmp(argv[4], "V") == 0;
    if (n < 1 || reps < 1) {
        std::fprintf(stderr, "N and REPS must be positive\n");
        return 2;
    }
    std::vector<Complex> A(static_cast<size_t>(n) * n);
    if (!readMatrix(argv[1], A)) {
        std::fprintf(stderr, "%s: cannot read %d x %d complex numbers\n", argv[1], n, n);
        return 1;
    }
    std::vector<double> sigma(n);
    std::vector<Complex> W(vectors ? A.size() : 1);
    ZcstrdOptions o{};
    o.useSeed = 1;
    for (int &s : o.seed)
        s = seed;
    o.policy = std::strcmp(argv[5], "full") == 0 ? ZCSTRD_FULL : ZCSTRD_PARTIAL;
    const int p = 0;
    for (int r = 0; r < reps; ++r) {
        int info = 0;
        const auto t0 = std::chrono::steady_clock::now();
        zcstkf(argv[4], &n, A.data(), &n, &p, sigma.data(), W.data(), &n, &o, &info);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (info != 0) {
            std::fprintf(stderr, "zcstkf: INFO = %d\n", info);
            return 1;
        }
        std::printf("%.4f\n", s);
    }
    return 0;
}
