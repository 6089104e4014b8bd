// The binding layer: inner products returned through an argument, and the
// program's own illegal-argument handler.
#include <gtest/gtest.h>

#include <cmath>

#include "linalg/lapack.h"
#include "support/capture.h"

using namespace zentrova;

namespace {

// x = (1+2i, 3-i), y = (2-i, -1+4i): small integers, so the products are
// exact in floating point and can be compared bit for bit.
const Complex kX[2] = {{1, 2}, {3, -1}};
const Complex kY[2] = {{2, -1}, {-1, 4}};

TEST(Binding, ZdotcConjugatesTheFirstOperand)
{
    Complex r{99, 99};
    zdotc(2, kX, 1, kY, 1, &r);  // (1-2i)(2-i) + (3+i)(-1+4i) = -5i + (-7+11i)
    EXPECT_EQ(r.re, -7.0);
    EXPECT_EQ(r.im, 6.0);
}

TEST(Binding, ZdotuIsBilinear)
{
    Complex r{99, 99};
    zdotu(2, kX, 1, kY, 1, &r);  // (1+2i)(2-i) + (3-i)(-1+4i) = (4+3i) + (1+13i)
    EXPECT_EQ(r.re, 5.0);
    EXPECT_EQ(r.im, 16.0);
}

TEST(Binding, IllegalArgumentIsReportedAndTheProgramGoesOn)
{
    lapack_int m = -1, n = 2, k = 2, ld = 2;
    Complex C[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const Complex one{1, 0};
    std::string out =
        captureStdout([&] { ZGEMM("N", "N", &m, &n, &k, &one, C, &ld, C, &ld, &one, C, &ld); });
    EXPECT_EQ(out, "** On entry to  ZGEMM, parameter number  3 had an illegal value\n");
    for (int i = 0; i < 4; ++i) {  // the routine returned without computing
        EXPECT_EQ(C[i].re, 2.0 * i + 1);
        EXPECT_EQ(C[i].im, 2.0 * i + 2);
    }
}

TEST(Binding, SixLetterNamesFillTheField)
{
    lapack_int m = 2, info = 0;
    Complex a[4] = {}, tau[2] = {}, work[2] = {};
    std::string out = captureStdout([&] { ZUNGBR("X", &m, &m, &m, a, &m, tau, work, &m, &info); });
    EXPECT_EQ(out, "** On entry to ZUNGBR, parameter number  1 had an illegal value\n");
}

TEST(Binding, FlagsAreReadThroughTheirHiddenLength)
{
    // ZLASET("L") must zero the strict lower triangle only, and ZLANGE("F")
    // must give the Frobenius norm: both read their flag correctly.
    lapack_int n = 2;
    Complex a[4] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    const Complex zero{0, 0}, diag{5, 0};
    ZLASET("L", &n, &n, &zero, &diag, a, &n);
    EXPECT_EQ(a[1].re, 0.0);
    EXPECT_EQ(a[2].re, 3.0);
    EXPECT_EQ(a[0].re, 5.0);
    EXPECT_DOUBLE_EQ(ZLANGE("F", &n, &n, a, &n, nullptr), std::sqrt(25.0 + 9.0 + 25.0));
}

}  // namespace
