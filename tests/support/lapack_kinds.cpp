/* The LAPACK tester's kinds of matrix (lapack_kinds.h). */
#include "support/lapack_kinds.h"

#include <cmath>
#include <random>

namespace lapackkinds {

namespace {

void scaleBy(CVec &A, double s)
{
    for (auto &z : A)
        z = Complex{z.re * s, z.im * s};
}

}  // namespace

CVec lowRank(int n, int r, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec X(static_cast<size_t>(n) * r);
    for (auto &z : X)
        z = Complex{u(gen), u(gen)};
    return gemm('N', 'T', n, n, r, X.data(), n, X.data(), n);
}

CVec make(Kind kind, int n, unsigned long long seed)
{
    CVec A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    auto diag = [&](int i) -> Complex & { return A[i + static_cast<size_t>(i) * n]; };
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    switch (kind) {
    case Zero:
    case kCount: break;
    case Identity:
        for (int i = 0; i < n; ++i)
            diag(i) = Complex{1.0, 0.0};
        break;
    case ScaledIdentity:
        for (int i = 0; i < n; ++i)
            diag(i) = Complex{0.7, -1.3};
        break;
    case Diagonal:
        for (int i = 0; i < n; ++i)
            diag(i) = Complex{u(gen), u(gen)};
        break;
    case Graded:
        for (int i = 0; i < n; ++i)
            diag(i) = Complex{std::pow(10.0, -12.0 * i / (n - 1)), 0.0};
        break;
    case Clustered:
        A = randomSymmetric(n, 77);
        scaleBy(A, 1e-9);
        for (int i = 0; i < n; ++i)
            diag(i).re += 1.0;
        break;
    case Rank1: A = lowRank(n, 1, 78); break;
    case RankHalf: A = lowRank(n, n / 2, 79); break;
    case Tiny:
        A = randomSymmetric(n, 80);
        scaleBy(A, 1e-20);
        break;
    case NearUnderflow:
    case NearOverflow: {
        A = randomSymmetric(n, 81);
        const double target = kind == NearUnderflow ? 1e-300 : 1e300;
        scaleBy(A, target / frob(A.data(), static_cast<long long>(A.size())));
        break;
    }
    }
    return A;
}

const char *name(Kind kind)
{
    static const char *names[] = {"zero",   "identity",    "scaled_identity", "diagonal",
                                  "graded", "clustered",   "rank1",           "rank_half",
                                  "tiny",   "norm_1e_300", "norm_1e300"};
    return names[kind];
}

}  // namespace lapackkinds
