// Matrix kernels and the workspace, checked against reference products taken
// directly through ZGEMM (tests/support/numeric.h) and against identities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "linalg/matrix.h"
#include "support/alloc_seam.h"
#include "support/allocations.h"
#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"

using namespace zentrova;

namespace {

const double kEps = std::ldexp(1.0, -53);

// Fixed, non-round pseudo-random entries.
CVec filled(int rows, int cols, unsigned long long seed)
{
    CVec x(static_cast<size_t>(rows) * cols);
    unsigned long long s = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    for (auto &z : x) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        z.re = static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        z.im = static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
    }
    return x;
}

double diffNorm(const CVec &a, const CVec &b)
{
    CVec d(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = Complex{a[i].re - b[i].re, a[i].im - b[i].im};
    return frob(d.data(), static_cast<long long>(d.size()));
}

// Workspace for the whole file: big enough for every conjugated operand here.
class MatrixKernels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(wrapperInit(16, 8), 0); }
    void TearDown() override { wrapperFree(); }
};

struct ProductCase {
    char sign, opA, opB;
    bool withCin, buffered;  // buffered: bmmult, else mmult
};

class Products : public MatrixKernels, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(Products, MatchReferenceProduct)
{
    const ProductCase c = GetParam();
    const int m = 5, k = 4, n = 3;
    // op(A) is m x k, op(B) is k x n; store A and B in the shape the flag needs.
    const bool aT = c.opA != 'N', bT = c.opB == 'T' || c.opB == 'H';
    CVec A = filled(aT ? k : m, aT ? m : k, 1), B = filled(bT ? n : k, bT ? k : n, 2);
    CVec Cin = filled(m, n, 3), C(static_cast<size_t>(m) * n, Complex{NAN, NAN});
    ZMatrix rA{A.data(), aT ? k : m, aT ? m : k}, rB{B.data(), bT ? n : k, bT ? k : n};
    ZMatrix rCin{Cin.data(), m, n}, rC{C.data(), m, n};
    const CVec B0 = B;

    // Reference: op(B) with 'C' taken as conj(B) then 'N'.
    CVec Bref = c.opB == 'C' ? conjOf(B.data(), (long long)B.size()) : B;
    char refB = c.opB == 'H' ? 'C' : (c.opB == 'C' ? 'N' : c.opB);
    char refA = c.opA == 'H' ? 'C' : c.opA;
    CVec want = gemm(refA, refB, m, n, k, A.data(), rA.rows, Bref.data(), rB.rows);
    for (size_t i = 0; i < want.size(); ++i) {
        if (c.sign == '-')
            want[i] = Complex{-want[i].re, -want[i].im};
        if (c.withCin)
            want[i] = Complex{want[i].re + Cin[i].re, want[i].im + Cin[i].im};
    }
    const char sign[2] = {c.sign, 0}, opA[2] = {c.opA, 0}, opB[2] = {c.opB, 0};
    auto kernel = c.buffered ? bmmult : mmult;
    EXPECT_EQ(kernel(sign, &rA, opA, &rB, opB, c.withCin ? &rCin : nullptr, &rC), 0);
    // Both sides are products of the same rounded entries; k terms per entry.
    EXPECT_TRUE(measures::rounding(
        measures::roundingRatio(diffNorm(C, want), frob(want.data(), (long long)want.size()), k)));
    EXPECT_EQ(diffNorm(B, B0), 0.0) << "the conjugated operand must not change";
}

std::vector<ProductCase> allProducts()
{
    std::vector<ProductCase> v;
    for (bool buffered : {false, true})
        for (char a : {'N', 'T', 'H'})
            for (char b : {'N', 'T', 'H', 'C'})
                v.push_back({(a == 'T' || b == 'C') ? '-' : '+', a, b, b != 'T', buffered});
    return v;
}
// "mmult_minus_N_C_cin": kernel, sign, opA, opB, and whether Cin is added.
std::string productName(const ::testing::TestParamInfo<ProductCase> &info)
{
    const ProductCase &c = info.param;
    return std::string(c.buffered ? "bmmult" : "mmult") + (c.sign == '-' ? "_minus_" : "_plus_") +
           c.opA + "_" + c.opB + (c.withCin ? "_cin" : "");
}

INSTANTIATE_TEST_SUITE_P(AllFlags, Products, ::testing::ValuesIn(allProducts()), productName);

TEST_F(MatrixKernels, InPlaceUpdateAndIgnoredOldContents)
{
    CVec A = filled(4, 3, 4), B = filled(3, 2, 5), C = filled(4, 2, 6);
    ZMatrix rA{A.data(), 4, 3}, rB{B.data(), 3, 2}, rC{C.data(), 4, 2};
    CVec want = gemm('N', 'N', 4, 2, 3, A.data(), 4, B.data(), 3);
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = Complex{C[i].re - want[i].re, C[i].im - want[i].im};
    mmult("-", &rA, "N", &rB, "N", &rC, &rC);  // C = C - A B in place
    EXPECT_LE(diffNorm(C, want), 16 * kEps);

    CVec D(8, Complex{NAN, NAN});
    ZMatrix rD{D.data(), 4, 2};
    mmult("-", &rA, "N", &rB, "N", nullptr, &rD);  // NaNs in D are not read
    for (const auto &z : D)
        EXPECT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
}

TEST_F(MatrixKernels, BadSignChangesNothing)
{
    CVec A = filled(2, 2, 7), C = filled(2, 2, 8);
    const CVec C0 = C;
    ZMatrix rA{A.data(), 2, 2}, rC{C.data(), 2, 2};
    for (auto kernel : {mmult, bmmult}) {
        int rc = 0;
        EXPECT_EQ(captureStdout([&] { rc = kernel("*", &rA, "N", &rA, "C", nullptr, &rC); }),
                  "mmult: Wrong sign before matrix A.\n");
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(diffNorm(C, C0), 0.0);
    }
}

TEST(BufferedProduct, AllocatesOnlyToConjugateAndReleases)
{
    CVec A = filled(3, 3, 9), C(9);
    ZMatrix rA{A.data(), 3, 3}, rC{C.data(), 3, 3};
    seam::Scope scope;
    bmmult("+", &rA, "N", &rA, "H", nullptr, &rC);
    EXPECT_EQ(seam::allocations(), 0);
    bmmult("+", &rA, "N", &rA, "C", nullptr, &rC);
    EXPECT_EQ(seam::allocations(), 1);
    EXPECT_EQ(seam::live(), 0);

    const CVec C0 = C;
    seam::failAt(1);
    int rc = 0;
    EXPECT_EQ(captureStdout([&] { rc = bmmult("+", &rA, "N", &rA, "C", nullptr, &rC); }),
              "bmmult: Malloc for B1.mat failed.\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(diffNorm(C, C0), 0.0);
}

TEST_F(MatrixKernels, ThinQr)
{
    CVec A = filled(6, 2, 10);
    const CVec A0 = A;
    CVec Q(12), R(4, Complex{NAN, NAN});
    ZMatrix rA{A.data(), 6, 2}, rQ{Q.data(), 6, 2}, rR{R.data(), 2, 2};
    mqr(&rA, &rQ, &rR);
    EXPECT_EQ(diffNorm(A, A0), 0.0);
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(Q.data(), 6, 2)));
    EXPECT_EQ(R[1].re, 0.0);  // R(2,1), 1-based
    EXPECT_EQ(R[1].im, 0.0);
    EXPECT_EQ(R[0].im, 0.0);
    EXPECT_EQ(R[3].im, 0.0);
    CVec QR = gemm('N', 'N', 6, 2, 2, Q.data(), 6, R.data(), 2);
    EXPECT_TRUE(
        measures::rounding(measures::roundingRatio(diffNorm(QR, A), frob(A.data(), 12), 6)));

    mqr(&rA, &rA, &rR);  // Q may overwrite A
    EXPECT_EQ(diffNorm(A, Q), 0.0);
}

TEST_F(MatrixKernels, TriangularSolveInPlaceAndCopied)
{
    CVec A = filled(3, 3, 11), R = filled(3, 3, 12), X(9);
    for (int i = 0; i < 3; ++i)
        R[i + 3 * i].re += 2.0;  // well conditioned
    R[1] = Complex{NAN, NAN};    // the strict lower part is never read
    ZMatrix rA{A.data(), 3, 3}, rR{R.data(), 3, 3}, rX{X.data(), 3, 3};
    mtrsm(&rA, &rR, &rX);
    CVec Rup = R;
    Rup[1] = Rup[2] = Rup[5] = Complex{0, 0};
    CVec XR = gemm('N', 'N', 3, 3, 3, X.data(), 3, Rup.data(), 3);
    EXPECT_LE(diffNorm(XR, A), 64 * kEps);
    mtrsm(&rA, &rR, &rA);
    EXPECT_EQ(diffNorm(A, X), 0.0);
}

TEST_F(MatrixKernels, OrthogonalizationAgainstABasis)
{
    CVec Y = randomOrthonormal(8, 3, 13), X = filled(8, 2, 14);
    ZMatrix rX{X.data(), 8, 2}, rY{Y.data(), 8, 3};
    morth(&rX, &rY);
    CVec YX = gemm('C', 'N', 3, 2, 8, Y.data(), 8, X.data(), 8);
    EXPECT_LE(frob(YX.data(), 6), 32 * kEps);

    const CVec X0 = X;
    ZMatrix none{Y.data(), 8, 0};
    morth(&rX, &none);
    EXPECT_EQ(diffNorm(X, X0), 0.0);
}

TEST_F(MatrixKernels, SumConjugateScaleNorm)
{
    CVec X = filled(3, 2, 15), Y = filled(3, 2, 16), Z(6);
    ZMatrix rX{X.data(), 3, 2}, rY{Y.data(), 3, 2}, rZ{Z.data(), 3, 2};
    mplus(&rX, &rY, &rZ);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Z[i].re, X[i].re + Y[i].re);
    mplus(&rX, &rY, &rY);  // Z may be Y
    EXPECT_EQ(diffNorm(Y, Z), 0.0);

    mconj(&rX, &rZ);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Z[i].im, -X[i].im);
    mscale(-2.5, &rX, &rZ);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Z[i].re, -2.5 * X[i].re);

    Complex e[2] = {{3, 4}, {0, 12}};
    ZMatrix r{e, 2, 1}, empty{e, 2, 0};
    EXPECT_DOUBLE_EQ(mnorm(&r), 13.0);
    EXPECT_EQ(mnorm(&empty), 0.0);
}

TEST_F(MatrixKernels, MatrixVectorProducts)
{
    CVec A = filled(4, 3, 17), x = filled(4, 1, 18), y = filled(3, 1, 19);
    ZMatrix rA{A.data(), 4, 3};
    ZVector rx{x.data(), 4}, ry{y.data(), 3};
    CVec want = gemm('T', 'N', 3, 1, 4, A.data(), 4, x.data(), 4);
    for (int i = 0; i < 3; ++i)
        want[i] = Complex{want[i].re + y[i].re, want[i].im + y[i].im};
    mvmult(&rA, "T", &rx, &ry, &ry);  // accumulated in place
    EXPECT_LE(diffNorm(y, want), 16 * kEps);

    // Complex symmetric product reads the upper triangle only.
    CVec S = randomSymmetric(4, 20), Sgarbage = S, out(4), yin = filled(4, 1, 21);
    for (int j = 0; j < 4; ++j)
        for (int i = j + 1; i < 4; ++i)
            Sgarbage[i + 4 * j] = Complex{NAN, NAN};
    ZMatrix rS{Sgarbage.data(), 4, 4};
    ZVector rout{out.data(), 4}, ryin{yin.data(), 4};
    msymv(&rS, &rx, &ryin, &rout);
    CVec sw = gemm('N', 'N', 4, 1, 4, S.data(), 4, x.data(), 4);
    for (int i = 0; i < 4; ++i)
        sw[i] = Complex{sw[i].re + yin[i].re, sw[i].im + yin[i].im};
    EXPECT_LE(diffNorm(out, sw), 16 * kEps);
}

// A conj(B) through the transposed wide product, for symmetric A: against the
// direct product, over shapes with one row, one column and the full
// workspace (16 x 8); C's old contents (NaN) are overwritten, not read.
TEST_F(MatrixKernels, SymmetricTimesConjugateThroughTheTranspose)
{
    for (const auto &shape : {std::pair<int, int>{1, 1}, {5, 1}, {6, 4}, {16, 8}}) {
        const int m = shape.first, k = shape.second;
        CVec A = randomSymmetric(m, 30 + m), B = filled(m, k, 31 + k);
        CVec C(static_cast<size_t>(m) * k, Complex{NAN, NAN});
        ZMatrix rA{A.data(), m, m}, rB{B.data(), m, k}, rC{C.data(), m, k};
        const CVec cb = conjOf(B.data(), static_cast<long long>(B.size()));
        const CVec want = gemm('N', 'N', m, k, m, A.data(), m, cb.data(), m);
        msymconj(&rA, &rB, &rC);
        EXPECT_TRUE(measures::rounding(measures::roundingRatio(
            diffNorm(C, want), frob(want.data(), (long long)want.size()), m)))
            << m << " x " << k;
    }
}

TEST(Scalars, MachineEpsilonAndElementwiseProduct)
{
    EXPECT_EQ(machEps(), kEps);

    CVec X = filled(3, 2, 22), Y = filled(3, 2, 23), W = filled(3, 2, 24), Z(6), Z2 = Y;
    ZMatrix rX{X.data(), 3, 2}, rY{Y.data(), 3, 2}, rW{W.data(), 3, 2}, rZ{Z.data(), 3, 2},
        rZ2{Z2.data(), 3, 2};
    EXPECT_EQ(memult(0.75, &rX, &rY, &rW, &rZ), 0);
    for (int i = 0; i < 6; ++i) {
        const double tr = 0.75 * X[i].re, ti = 0.75 * X[i].im;
        EXPECT_EQ(Z[i].re, (tr * Y[i].re - ti * Y[i].im) + W[i].re);
        EXPECT_EQ(Z[i].im, (ti * Y[i].re + tr * Y[i].im) + W[i].im);
    }
    memult(0.75, &rX, &rY, &rW, &rZ2);  // output aliasing an input
    EXPECT_EQ(diffNorm(Z, Z2), 0.0);

    const CVec Z0 = Z;
    ZMatrix empty{X.data(), 0, 2};
    EXPECT_EQ(memult(1.0, &empty, &rY, nullptr, &rZ), 1);
    EXPECT_EQ(diffNorm(Z, Z0), 0.0);
}

TEST(Workspace, EveryFailureLeavesItUnallocated)
{
    const std::vector<std::string> messages = allocs::wrapperInitLines();
    for (int k = 1; k <= static_cast<int>(messages.size()); ++k) {
        seam::Scope scope;
        seam::failAt(k);
        int rc = 0;
        EXPECT_EQ(captureStdout([&] { rc = wrapperInit(10, 2); }), messages[k - 1]);
        EXPECT_EQ(rc, 1);
        WrapperView w = wrapperView();
        EXPECT_EQ(w.mat, nullptr);
        EXPECT_EQ(w.tau, nullptr);
        EXPECT_EQ(w.work, nullptr);
        EXPECT_EQ(seam::live(), 0);
    }
    seam::Scope scope;
    ASSERT_EQ(wrapperInit(10, 2), 0);
    EXPECT_EQ(seam::live(), static_cast<long>(messages.size()));
    wrapperFree();
    EXPECT_EQ(wrapperView().mat, nullptr);
    EXPECT_EQ(seam::live(), 0);
}

TEST_F(MatrixKernels, UnknownOperationIsRejected)
{
    CVec A = filled(2, 2, 25), C = filled(2, 2, 26);
    const CVec C0 = C;
    ZMatrix rA{A.data(), 2, 2}, rC{C.data(), 2, 2};
    int rc = 0;
    EXPECT_EQ(captureStdout([&] { rc = mmult("+", &rA, "C", &rA, "N", nullptr, &rC); }),
              "mmult: Wrong operation of a matrix.\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(diffNorm(C, C0), 0.0);
}

}  // namespace
