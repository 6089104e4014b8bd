// The band bidiagonalization of the Takagi vectors (src/takagi/bidiag.h):
// for T of orders 1 .. 65, random and with zeros on the off-diagonal or
// the diagonal (rotations that are the identity), Q formed by applying the
// rotations to the identity is unitary, Q^H T (Q^H T)^H = B B^T (so that
// Q^H T P = B for a unitary P), and B is real with d, e >= 0; applying Q
// to a block of columns narrower, as wide and wider than one block gives
// the columns of Q Y to rounding, and the same bits on three threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/numeric.h"
#include "takagi/bidiag.h"

namespace {

using zentrova::LeftRotations;

const double kEps = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
// Rotations are backward stable: the ratios below, scaled by n eps, are
// O(1); LAPACK's testers' threshold.
const double kRatio = 30.0;

struct Tri {
    std::vector<Complex> a;
    std::vector<double> b;
};

enum class Pattern { Random, ZeroOffDiagonal, ZeroDiagonal };

Tri makeT(int n, Pattern pattern, unsigned long long seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Tri t;
    t.a.resize(n);
    t.b.resize(n > 1 ? n - 1 : 1, 0.0);
    for (int i = 0; i < n; ++i)
        t.a[i] = pattern == Pattern::ZeroDiagonal ? Complex{0.0, 0.0} : Complex{u(gen), u(gen)};
    for (int i = 0; i + 1 < n; ++i)
        t.b[i] = pattern == Pattern::ZeroOffDiagonal && i % 3 == 1 ? 0.0 : std::fabs(u(gen));
    return t;
}

CVec dense(const Tri &t)
{
    const int n = static_cast<int>(t.a.size());
    CVec T(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    for (int i = 0; i < n; ++i) {
        T[i + static_cast<size_t>(n) * i] = t.a[i];
        if (i + 1 < n)
            T[i + 1 + static_cast<size_t>(n) * i] = T[i + static_cast<size_t>(n) * (i + 1)] =
                Complex{t.b[i], 0.0};
    }
    return T;
}

struct Reduced {
    std::vector<double> d, e;
    std::vector<int> row;
    std::vector<double> cm1;
    CVec s, phase;
    LeftRotations q;
};

void reduce(const Tri &t, Reduced &r)
{
    const int n = static_cast<int>(t.a.size());
    const long long k = zentrova::bidiagRotations(n);
    r.d.assign(n, NAN);
    r.e.assign(n, NAN);
    r.row.assign(k + 1, -1);
    r.cm1.assign(k + 1, NAN);
    r.s.assign(k + 1, Complex{NAN, NAN});
    r.phase.assign(n, Complex{NAN, NAN});
    r.q.row = r.row.data();
    r.q.cm1 = r.cm1.data();
    r.q.s = r.s.data();
    r.q.phase = r.phase.data();
    CVec band(5 * static_cast<size_t>(n));
    zentrova::bidiagReduce(n, t.a.data(), t.b.data(), r.d.data(), r.e.data(), band.data(), r.q);
    EXPECT_GE(r.q.count, 0);
    EXPECT_LE(r.q.count, k);
}

/* Q Y for the real n x m Y through bidiagApplyLeft on `parts` threads. */
CVec applyQ(const Reduced &r, int n, int m, const std::vector<double> &Y, int parts = 1)
{
    CVec X(static_cast<size_t>(n) * m, Complex{NAN, NAN});
    CVec buffer(static_cast<size_t>(zentrova::kBidiagBlock) * n * parts);
    zentrova::bidiagApplyLeft(n, m, r.q, Y.data(), n, X.data(), n, buffer.data(), parts);
    return X;
}

TEST(Bidiagonal, QUnitaryAndBMatchesT)
{
    for (Pattern pattern : {Pattern::Random, Pattern::ZeroOffDiagonal, Pattern::ZeroDiagonal})
        for (int n : {1, 2, 3, 4, 5, 16, 17, 40, 65}) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", pattern " +
                         std::to_string(static_cast<int>(pattern)));
            const Tri t = makeT(n, pattern, 100 + n);
            Reduced r;
            reduce(t, r);
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(r.d[i], 0.0);
                if (i + 1 < n) {
                    EXPECT_GE(r.e[i], 0.0);
                }
            }
            std::vector<double> I(static_cast<size_t>(n) * n, 0.0);
            for (int i = 0; i < n; ++i)
                I[i + static_cast<size_t>(n) * i] = 1.0;
            const CVec Q = applyQ(r, n, n, I);
            CVec G = gemm('C', 'N', n, n, n, Q.data(), n, Q.data(), n);
            for (int i = 0; i < n; ++i)
                G[i + static_cast<size_t>(n) * i].re -= 1.0;
            EXPECT_LE(frob(G.data(), static_cast<long long>(G.size())) / (n * kEps), kRatio)
                << "Q^H Q - I";
            /* (Q^H T)(Q^H T)^H against B B^T, relative to ||T||_F^2. */
            const CVec T = dense(t);
            const CVec QT = gemm('C', 'N', n, n, n, Q.data(), n, T.data(), n);
            CVec S = gemm('N', 'C', n, n, n, QT.data(), n, QT.data(), n);
            for (int i = 0; i < n; ++i) {
                const double ei = i + 1 < n ? r.e[i] : 0.0;
                S[i + static_cast<size_t>(n) * i].re -= r.d[i] * r.d[i] + ei * ei;
                if (i + 1 < n) {
                    S[i + 1 + static_cast<size_t>(n) * i].re -= r.e[i] * r.d[i + 1];
                    S[i + static_cast<size_t>(n) * (i + 1)].re -= r.e[i] * r.d[i + 1];
                }
            }
            const double normT = frob(T.data(), static_cast<long long>(T.size()));
            EXPECT_LE(frob(S.data(), static_cast<long long>(S.size())) /
                          (n * kEps * std::fmax(normT * normT, 1e-300)),
                      kRatio)
                << "Q^H T T^H Q - B B^T";
        }
}

TEST(Bidiagonal, BlocksOfColumnsAgreeWithTheWholeQ)
{
    const int n = 45;
    const Tri t = makeT(n, Pattern::Random, 7);
    Reduced r;
    reduce(t, r);
    std::vector<double> I(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        I[i + static_cast<size_t>(n) * i] = 1.0;
    const CVec Q = applyQ(r, n, n, I);
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int m :
         {1, zentrova::kBidiagBlock - 1, zentrova::kBidiagBlock, 2 * zentrova::kBidiagBlock + 3}) {
        std::vector<double> Y(static_cast<size_t>(n) * m);
        for (double &y : Y)
            y = u(gen);
        const CVec X = applyQ(r, n, m, Y);
        CVec Yc(Y.size());
        for (size_t i = 0; i < Y.size(); ++i)
            Yc[i] = Complex{Y[i], 0.0};
        const CVec ref = gemm('N', 'N', n, m, n, Q.data(), n, Yc.data(), n);
        double diff = 0.0, norm = 0.0;
        for (size_t i = 0; i < X.size(); ++i) {
            diff = std::fmax(diff, std::hypot(X[i].re - ref[i].re, X[i].im - ref[i].im));
            norm = std::fmax(norm, std::hypot(ref[i].re, ref[i].im));
        }
        EXPECT_LE(diff / (n * kEps * norm), kRatio) << "m = " << m;
        /* On 3 threads: the same bits. */
        const CVec X3 = applyQ(r, n, m, Y, 3);
        for (size_t i = 0; i < X.size(); ++i)
            ASSERT_TRUE(X3[i].re == X[i].re && X3[i].im == X[i].im) << "m = " << m;
    }
}

}  // namespace
