// The accuracy measures on factorizations whose measures are known: exact
// ones (all measures 0), perturbed ones (a measure moves by the norm of the
// perturbation / n^2) and exact ones with nontrivial complex unitary factors
// (measures at rounding level, which only the right products, transposes and
// conjugations give).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "app/checks.h"
#include "support/alloc_seam.h"
#include "support/capture.h"
#include "support/names.h"
#include "support/numeric.h"
#include "test_app_support.h"

using namespace zentrova;

namespace {

using apptest::kEps;

// A printed "%1.3e" value carries four significant digits.
const double kPrinted = 5e-4;
// Rounding slack of a measure computed in floating point, as in LAPACK's
// testers' threshold.
const double kSlack = 30.0;

size_t at(int n, int i, int j) { return static_cast<size_t>(i) + static_cast<size_t>(j) * n; }

// Deterministic, non-round entries.
double entry(int i, int k) { return std::sin(2.385 * i + 0.731 * k + 0.1); }

// A unitary n x n matrix D W: W real orthogonal, D = diag(exp(i theta_k)).
CVec unitary(int n, unsigned long long seed)
{
    CVec W = randomOrthonormal(n, n, seed);
    for (int i = 0; i < n; ++i) {
        const double th = 1.3 * i + 0.4 + static_cast<double>(seed);
        const double c = std::cos(th), s = std::sin(th);
        for (int j = 0; j < n; ++j) {
            Complex &z = W[at(n, i, j)];
            z = Complex{c * z.re - s * z.im, s * z.re + c * z.im};
        }
    }
    return W;
}

CVec scaled(CVec X, double c)
{
    for (auto &z : X)
        z = Complex{c * z.re, c * z.im};
    return X;
}

CVec transposed(const CVec &X, int n)
{
    CVec Y(X.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            Y[at(n, j, i)] = X[at(n, i, j)];
    return Y;
}

// A perturbation E with entries everywhere, imaginary parts on the band
// included, and |E| returned. Symmetric when asked (A must stay symmetric
// for zcstrd's residual to be meaningful).
CVec perturbation(int n, double size, bool symmetric, double *norm)
{
    CVec E(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int r = symmetric ? std::max(i, j) : i, c = symmetric ? std::min(i, j) : j;
            E[at(n, i, j)] = Complex{size * entry(r, 3 * c), size * entry(c, 5 * r + 1)};
        }
    *norm = frob(E.data(), static_cast<long long>(E.size()));
    return E;
}

void add(CVec &A, const CVec &E)
{
    for (size_t i = 0; i < A.size(); ++i)
        A[i] = Complex{A[i].re + E[i].re, A[i].im + E[i].im};
}

void expectMeasures(const std::string &out, const std::vector<double> &expected, double slack)
{
    const std::vector<double> got = apptest::measures(out);
    ASSERT_EQ(got.size(), expected.size()) << out;
    for (size_t i = 0; i < got.size(); ++i) {
        if (expected[i] == 0.0 && slack == 0.0)
            EXPECT_EQ(got[i], 0.0) << "measure " << i << "\n" << out;
        else
            EXPECT_NEAR(got[i], expected[i], kPrinted * expected[i] + slack)
                << "measure " << i << "\n"
                << out;
    }
}

enum Kind { Exact, PerturbedA, ScaledQ, ScaledP, Unitary };
const char *kKindNames[] = {"Exact", "PerturbedA", "ScaledQ", "ScaledP", "Unitary"};

using Case = std::tuple<Kind, int>;

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(kKindNames[std::get<0>(info.param)]) + "_n" +
           std::to_string(std::get<1>(info.param));
}

const double kDelta = 2.385e-3;  // size of a perturbation

// --- orthErr ---------------------------------------------------------------

// Every check releases the work matrices it obtains.
template <typename P>
class ReleasesWork : public ::testing::TestWithParam<P> {
protected:
    void TearDown() override { EXPECT_EQ(seam::live(), 0) << "work matrices still held"; }
    seam::Scope scope;
};

class OrthErr : public ReleasesWork<int> {};

TEST_P(OrthErr, KnownMatrices)
{
    const int n = this->GetParam();
    const double n2 = static_cast<double>(n) * n;
    double e = -1.0;

    CVec I = identity(n);
    ZMatrix M{I.data(), n, n};
    ASSERT_EQ(orthErr(&M, &e), 0);
    EXPECT_EQ(e, 0.0);

    // 2I: (2I)^H (2I) - I = 3I.
    CVec twoI = scaled(identity(n), 2.0);
    M.mat = twoI.data();
    ASSERT_EQ(orthErr(&M, &e), 0);
    EXPECT_NEAR(e, 3.0 * std::sqrt(n) / n2, kSlack * kEps / n2);

    // A complex unitary matrix, scaled by c: (c^2 - 1) sqrt(n) / n^2.
    const double c = 1.0 + kDelta;
    CVec U = unitary(n, 7);
    M.mat = U.data();
    ASSERT_EQ(orthErr(&M, &e), 0);
    EXPECT_LE(e, kSlack * kEps);
    CVec cU = scaled(U, c);
    M.mat = cU.data();
    ASSERT_EQ(orthErr(&M, &e), 0);
    EXPECT_NEAR(e, (c * c - 1.0) * std::sqrt(n) / n2, kSlack * kEps);
}

INSTANTIATE_TEST_SUITE_P(Orders, OrthErr, ::testing::Values(1, 2, 3, 10, 33), names::Prefixed{"n"});

// --- triErrChk -------------------------------------------------------------

class TriErrChk : public ReleasesWork<Case> {};

TEST_P(TriErrChk, MeasuresOfKnownFactorizations)
{
    const Kind kind = std::get<0>(GetParam());
    const int n = std::get<1>(GetParam());
    const double n2 = static_cast<double>(n) * n;

    // T: complex diagonal, real off-diagonal (b is absent for n = 1: passing
    // null shows it is not read).
    std::vector<Complex> a(n);
    std::vector<double> bStore(n > 1 ? n - 1 : 0);
    for (int i = 0; i < n; ++i)
        a[i] = Complex{entry(i, 0), entry(i, 1)};
    for (int i = 0; i + 1 < n; ++i)
        bStore[i] = 0.5 + std::fabs(entry(i, 2));
    const double *b = n > 1 ? bStore.data() : nullptr;
    CVec T(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        T[at(n, i, i)] = a[i];
        if (i + 1 < n)
            T[at(n, i, i + 1)] = T[at(n, i + 1, i)] = Complex{bStore[i], 0.0};
    }
    const double normT = frob(T.data(), static_cast<long long>(T.size()));

    CVec Q = identity(n), P = identity(n), A = T;
    std::vector<double> expected{0.0, 0.0};
    double slack = 0.0;
    const double c = 1.0 + kDelta;
    switch (kind) {
    case Exact: break;
    case PerturbedA: {
        double normE = 0.0;
        add(A, perturbation(n, kDelta, true, &normE));
        expected[1] = normE / n2;
        break;
    }
    case ScaledQ:  // U = cI: U^H U - I = (c^2-1) I, U^H A conj(U) - T = (c^2-1) T
    case ScaledP:
        (kind == ScaledQ ? Q : P) = scaled(identity(n), c);
        expected = {(c * c - 1.0) * std::sqrt(n) / n2, (c * c - 1.0) * normT / n2};
        slack = kSlack * kEps;
        break;
    case Unitary: {
        // A = U T U^T with U = Q P, Q and P complex unitary.
        Q = unitary(n, 3);
        P = unitary(n, 5);
        CVec U = gemm('N', 'N', n, n, n, Q.data(), n, P.data(), n);
        CVec UT = gemm('N', 'N', n, n, n, U.data(), n, T.data(), n);
        A = gemm('N', 'T', n, n, n, UT.data(), n, U.data(), n);
        // Exactly symmetric: the average of A and A^T.
        CVec At = transposed(A, n);
        for (size_t i = 0; i < A.size(); ++i)
            A[i] = Complex{0.5 * (A[i].re + At[i].re), 0.5 * (A[i].im + At[i].im)};
        slack = kSlack * kEps;
        break;
    }
    }

    int status = -1;
    const std::string out =
        captureStdout([&] { status = triErrChk(n, A.data(), a.data(), b, Q.data(), P.data()); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(apptest::matchesTemplate(out, apptest::kTriOrth + apptest::kFact)) << out;
    expectMeasures(out, expected, slack);
}

INSTANTIATE_TEST_SUITE_P(Table, TriErrChk,
                         ::testing::Combine(::testing::Values(Exact, PerturbedA, ScaledQ, ScaledP,
                                                              Unitary),
                                            ::testing::Values(1, 2, 3, 7, 20)),
                         caseName);

// Only the real parts of the off-diagonal are corrected by b: an imaginary
// part there counts fully.
TEST(TriErrChkOffDiagonal, ImaginaryPartCountsFully)
{
    const int n = 5;
    const double gamma = 0.3125;
    std::vector<Complex> a(n, Complex{0.25, -0.5});
    std::vector<double> b(n - 1, 0.75);
    CVec A(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        A[at(n, i, i)] = a[i];
        if (i + 1 < n)
            A[at(n, i, i + 1)] = A[at(n, i + 1, i)] = Complex{b[i], gamma};
    }
    CVec Q = identity(n), P = identity(n);
    const std::string out =
        captureStdout([&] { triErrChk(n, A.data(), a.data(), b.data(), Q.data(), P.data()); });
    expectMeasures(out, {0.0, gamma * std::sqrt(2.0 * (n - 1)) / (n * n)}, kSlack * kEps);
}

// --- brdFactErr ------------------------------------------------------------

class BrdFactErr : public ReleasesWork<Case> {};

TEST_P(BrdFactErr, MeasuresOfKnownFactorizations)
{
    const Kind kind = std::get<0>(GetParam());
    const int n = std::get<1>(GetParam());
    const double n2 = static_cast<double>(n) * n;

    std::vector<double> d(n), bStore(n > 1 ? n - 1 : 0);
    for (int i = 0; i < n; ++i)
        d[i] = entry(i, 4);
    for (int i = 0; i + 1 < n; ++i)
        bStore[i] = entry(i, 6);
    const double *b = n > 1 ? bStore.data() : nullptr;
    CVec B(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        B[at(n, i, i)].re = d[i];
        if (i + 1 < n)
            B[at(n, i, i + 1)].re = bStore[i];
    }
    const double normB = frob(B.data(), static_cast<long long>(B.size()));

    // The array P holds P^H of A = Q B P^H.
    CVec Q = identity(n), PH = identity(n), A = B;
    std::vector<double> expected{0.0, 0.0, 0.0};
    double slack = 0.0;
    const double c = 1.0 + kDelta, orthC = (c * c - 1.0) * std::sqrt(n) / n2;
    switch (kind) {
    case Exact: break;
    case PerturbedA: {
        double normE = 0.0;
        add(A, perturbation(n, kDelta, false, &normE));
        expected[2] = normE / n2;
        break;
    }
    case ScaledQ:  // Q = cI: residual Q^H A P - B = (c - 1) B
        Q = scaled(identity(n), c);
        expected = {orthC, 0.0, (c - 1.0) * normB / n2};
        slack = kSlack * kEps;
        break;
    case ScaledP:
        PH = scaled(identity(n), c);
        expected = {0.0, orthC, (c - 1.0) * normB / n2};
        slack = kSlack * kEps;
        break;
    case Unitary: {
        Q = unitary(n, 11);
        PH = unitary(n, 13);
        CVec QB = gemm('N', 'N', n, n, n, Q.data(), n, B.data(), n);
        A = gemm('N', 'N', n, n, n, QB.data(), n, PH.data(), n);
        slack = kSlack * kEps;
        break;
    }
    }

    int status = -1;
    const std::string out =
        captureStdout([&] { status = brdFactErr(n, A.data(), d.data(), b, Q.data(), PH.data()); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(apptest::matchesTemplate(out, apptest::kOrthQ + apptest::kOrthP + apptest::kFact))
        << out;
    expectMeasures(out, expected, slack);
}

INSTANTIATE_TEST_SUITE_P(Table, BrdFactErr,
                         ::testing::Combine(::testing::Values(Exact, PerturbedA, ScaledQ, ScaledP,
                                                              Unitary),
                                            ::testing::Values(1, 2, 3, 7, 20)),
                         caseName);

}  // namespace
