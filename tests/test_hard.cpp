// zcstrd on hard matrices: the kinds a LAPACK tester uses (zero, identity,
// scaled identity, diagonal, graded, clustered, low rank, and random scaled
// towards underflow and overflow), complex symmetric, with several block
// sizes. Every output must be defined, U = Q P unitary to the
// semi-orthogonality level, and U^H A conj(U) - T bounded by the loss of
// orthogonality and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <zentrova/zcstrd.h>

#include "families.h"
#include "support/lapack_kinds.h"
#include "support/measures.h"
#include "support/numeric.h"

namespace {

// zcstrd on structured families with known singular values (families.h):
// prescribed spectra (one dominant value, geometric decay, clusters with
// exact multiplicities, an exact null space, repeated pairs), a complex
// Hankel matrix of low rank, a 2D operator with a complex boundary, and a
// diagonal, graded, low-rank and random matrix. The first assertion is that
// T carries A's singular values.

using namespace lapackkinds;  // the kinds' names
const char *kindName(Kind k)
{
    static const char *names[] = {"zero",         "identity",     "c*I",        "diagonal",
                                  "graded",       "clustered",    "rank1",      "rank n/2",
                                  "random*1e-20", "||A||~1e-300", "||A||~1e300"};
    return names[k];
}

void scale(CVec &A, double s)
{
    for (auto &z : A)
        z = Complex{z.re * s, z.im * s};
}

CVec makeMatrix(Kind kind, int n) { return lapackkinds::make(kind, n, 1000 + kind); }

struct HardCase {
    Kind kind;
    int n, p;
};

std::string caseName(const ::testing::TestParamInfo<HardCase> &info)
{
    std::string s = kindName(info.param.kind);
    for (auto &c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s + "_n" + std::to_string(info.param.n) + "_p" + std::to_string(info.param.p);
}

class HardMatrices : public ::testing::TestWithParam<HardCase> {};

// Runs zcstrd on A from the orthonormal S and checks what every reduction
// must give: INFO = 0, every output finite, b >= 0, the full order, and the
// three measures (measures.h) of U = Q P and the semi-orthogonality of Q.
// A is scaled to norm 1 for the measures (the ratios are scale-free, and the
// products of the extremes would overflow or underflow).
// With options, the expert entry runs instead, and the full policy must
// also give U unitary and the factorization to rounding (unitaryRatio and
// roundingRatio), as LAPACK's own reductions.
void checkReduction(const CVec &A, const CVec &S, int n, int p, const std::string &label,
                    const ZcstrdOptions *options = nullptr)
{
    const size_t nn = static_cast<size_t>(n) * n;
    CVec Q(nn, Complex{NAN, NAN}), P(nn, Complex{NAN, NAN}), a(n, Complex{NAN, NAN});
    std::vector<double> b(n > 1 ? n - 1 : 1, NAN);
    int info = -99;
    ZcstrdStats stats;
    if (options == nullptr) {
        zcstrd(&n, A.data(), &p, S.data(), a.data(), b.data(), Q.data(), P.data(), &info);
        zcstrdLastStats(&stats);
    } else {
        zcstrdx(&n, A.data(), &n, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n, P.data(), &n,
                options, &stats, &info);
    }
    ASSERT_EQ(info, 0);
    EXPECT_EQ(stats.order, n) << "the reduction runs to the full order";

    for (size_t i = 0; i < nn; ++i)
        ASSERT_TRUE(std::isfinite(Q[i].re) && std::isfinite(Q[i].im) && std::isfinite(P[i].re) &&
                    std::isfinite(P[i].im))
            << "element " << i;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(a[i].re) && std::isfinite(a[i].im));
    for (int i = 0; i + 1 < n; ++i) {
        ASSERT_TRUE(std::isfinite(b[i]));
        EXPECT_GE(b[i], 0.0);
    }

    const double normA = frob(A.data(), static_cast<long long>(nn));
    const double s = normA > 0.0 ? 1.0 / normA : 1.0;
    CVec As = A, as = a;
    std::vector<double> bs = b;
    scale(As, s);
    scale(as, s);
    for (auto &x : bs)
        x *= s;
    const CVec U = gemm('N', 'N', n, n, n, Q.data(), n, P.data(), n);
    const measures::Ratios r =
        measures::tridiagonalRatios(As.data(), U.data(), n, n, as.data(), bs.data());
    const double qLoss = measures::semiOrthRatio(Q.data(), n, n);
    EXPECT_TRUE(measures::reductionSound(r));
    EXPECT_TRUE(measures::semiOrthogonal(qLoss)) << "Q";
    if (options != nullptr && options->policy == ZCSTRD_FULL) {
        EXPECT_TRUE(measures::unitary(measures::unitaryRatio(U.data(), n, n))) << "U";
        const CVec T = measures::tridiagonal(n, as.data(), bs.data());
        const CVec cU = conjOf(U.data(), static_cast<long long>(nn));
        const CVec AcU = gemm('N', 'N', n, n, n, As.data(), n, cU.data(), n);
        CVec R = gemm('C', 'N', n, n, n, U.data(), n, AcU.data(), n);
        for (size_t i = 0; i < nn; ++i)
            R[i] = Complex{R[i].re - T[i].re, R[i].im - T[i].im};
        const double normAs = frob(As.data(), static_cast<long long>(nn));
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(
            frob(R.data(), static_cast<long long>(nn)), normAs > 0.0 ? normAs : 1.0, n)))
            << "U^H A conj(U) - T";
    }

    std::printf("[ figures  ] %-13s n=%4d p=%3d  U %.2f Q %.2f (sqrt(eps))  residual %.3f  "
                "singular values %.3f  blk reorth=%d (%lld blocks)  lan reorth=%d "
                "(%lld vectors)  fresh=%d\n",
                label.c_str(), n, p, r.semiOrth, qLoss, r.residual, r.singular,
                stats.blkReorthPasses, stats.blkReorthBlocks, stats.lanReorthPasses,
                stats.lanReorthVectors, stats.freshDirections);
}

TEST_P(HardMatrices, ReductionIsUnitaryAndAccurate)
{
    const auto [kind, n, p] = GetParam();
    checkReduction(makeMatrix(kind, n), randomOrthonormal(n, p, 90 + p), n, p, kindName(kind));
}

std::vector<HardCase> hardCases()
{
    std::vector<HardCase> v;
    for (int n : {64, 256})
        for (int k = Zero; k <= NearOverflow; ++k)
            for (int p : {1, 4, n / 2})
                v.push_back({static_cast<Kind>(k), n, p});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Kinds, HardMatrices, ::testing::ValuesIn(hardCases()), caseName);

struct FamilyCase {
    families::Kind kind;
    int n, p;
};

std::string familyCaseName(const ::testing::TestParamInfo<FamilyCase> &info)
{
    return families::kindName(info.param.kind) + "_n" + std::to_string(info.param.n) + "_p" +
           std::to_string(info.param.p);
}

class Families : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(Families, TKeepsTheSingularValuesAndUStaysSemiOrthogonal)
{
    const auto [kind, n, p] = GetParam();
    checkReduction(families::make(kind, n, 4242 + n), randomOrthonormal(n, p, 91 + p), n, p,
                   families::kindName(kind));
}

std::vector<FamilyCase> familyCases()
{
    std::vector<FamilyCase> v;
    for (families::Kind kind : families::allKinds())
        for (int n : {64, 256})
            for (int p : {1, 4, 16, n / 4})
                if (p != 16 || n / 4 != 16)
                    v.push_back({kind, n, p});
    return v;
}
INSTANTIATE_TEST_SUITE_P(Structured, Families, ::testing::ValuesIn(familyCases()), familyCaseName);

// The expert entry's kernels and policies on the same matrices: the
// blocked kernels with both policies, the unblocked kernels with the full
// one (the unblocked partial run is zcstrd itself, above).
struct OptionCase {
    bool family;  // a structured family (families.h), or a hard kind above
    int kind, n, p, kernels, policy;
    std::string matrix() const
    {
        return family ? families::kindName(static_cast<families::Kind>(kind))
                      : kindName(static_cast<Kind>(kind));
    }
    CVec make() const
    {
        return family ? families::make(static_cast<families::Kind>(kind), n, 4343 + n)
                      : makeMatrix(static_cast<Kind>(kind), n);
    }
};

std::string optionCaseName(const ::testing::TestParamInfo<OptionCase> &info)
{
    const OptionCase &c = info.param;
    // The two sets of kinds share some names (graded, diagonal, ...).
    std::string s = (c.family ? "family_" : "hard_") + c.matrix() + "_n" + std::to_string(c.n) +
                    "_p" + std::to_string(c.p) +
                    (c.kernels == ZCSTRD_BLOCKED ? "_blocked" : "_unblocked") +
                    (c.policy == ZCSTRD_FULL ? "_full" : "_partial");
    for (auto &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return s;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, EveryKernelAndPolicyKeepsTheAccuracy)
{
    const OptionCase &c = GetParam();
    const ZcstrdOptions o = seededOptions(3, 5, 7, 9, c.policy, c.kernels);
    checkReduction(c.make(), randomOrthonormal(c.n, c.p, 95 + c.p), c.n, c.p, c.matrix(), &o);
}

std::vector<OptionCase> optionCases()
{
    const int variants[][2] = {{ZCSTRD_BLOCKED, ZCSTRD_PARTIAL},
                               {ZCSTRD_BLOCKED, ZCSTRD_FULL},
                               {ZCSTRD_UNBLOCKED, ZCSTRD_FULL}};
    std::vector<OptionCase> v;
    for (int n : {64, 256})
        for (int p : {1, 4, n / 4})
            for (const auto &kp : variants) {
                for (families::Kind kind : families::allKinds())
                    v.push_back({true, static_cast<int>(kind), n, p, kp[0], kp[1]});
                for (Kind kind : {Zero, ScaledIdentity, Graded, RankHalf, NearUnderflow})
                    v.push_back({false, kind, n, p, kp[0], kp[1]});
            }
    return v;
}
INSTANTIATE_TEST_SUITE_P(Expert, Options, ::testing::ValuesIn(optionCases()), optionCaseName);

}  // namespace
