// Vector, element-wise and scalar kernels: identities, hand-computed values
// and the flag errors.
#include <gtest/gtest.h>

#include <cmath>

#include "linalg/vector.h"
#include "support/capture.h"
#include "support/numeric.h"

using namespace zentrova;

namespace {

const double kEps = std::ldexp(1.0, -53);

CVec sample(int n, double shift)
{
    CVec v(n);
    for (int i = 0; i < n; ++i)
        v[i] = Complex{std::sin(1.7 * i + shift), std::cos(0.9 * i - shift)};
    return v;
}

TEST(InnerProduct, HermitianAndBilinear)
{
    CVec x = sample(7, 0.3);
    ZVector rx{x.data(), 7};
    Complex r;
    vmult(&rx, "H", &rx, &r);  // x^H x = ||x||^2, real
    EXPECT_NEAR(r.re, std::pow(vnorm(&rx), 2), 8 * kEps * r.re);
    EXPECT_EQ(r.im, 0.0);
    vmult(&rx, "T", &rx, &r);  // x^T x = sum x_i^2, complex in general
    double re = 0, im = 0;
    for (const auto &z : x) {
        re += z.re * z.re - z.im * z.im;
        im += 2 * z.re * z.im;
    }
    EXPECT_NEAR(r.re, re, 16 * kEps * 7);
    EXPECT_NEAR(r.im, im, 16 * kEps * 7);

    Complex keep{5, 6};
    int rc = 0;
    EXPECT_EQ(captureStdout([&] { rc = vmult(&rx, "C", &rx, &keep); }),
              "vmult: Wrong parameter for transx.\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(keep.re, 5.0);
}

TEST(Updates, SignedAxpyForms)
{
    CVec x = sample(5, 0.1), z = sample(5, 0.7);
    const CVec z0 = z;
    ZVector rx{x.data(), 5}, rz{z.data(), 5};
    const Complex alpha{0.5, -1.25};
    vplus("-", &alpha, &rx, &rz, &rz);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(z[i].re, z0[i].re - (alpha.re * x[i].re - alpha.im * x[i].im), 4 * kEps);
        EXPECT_NEAR(z[i].im, z0[i].im - (alpha.re * x[i].im + alpha.im * x[i].re), 4 * kEps);
    }
    const CVec z1 = z;
    const Complex zero{0, 0};
    vplus("+", &zero, &rx, &rz, &rz);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(z[i].re, z1[i].re);
    vplusd("+", 2.0, &rx, &rz, &rz);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(z[i].im, z1[i].im + 2.0 * x[i].im, 4 * kEps);

    const CVec z2 = z;
    using SignCall = int (*)(ZVector *, ZVector *);
    const SignCall badSign[] = {[](ZVector *a, ZVector *b) {
                                    const Complex c{1, 1};
                                    return vplus("*", &c, a, b, b);
                                },
                                [](ZVector *a, ZVector *b) { return vplusd("x", 1.0, a, b, b); }};
    for (SignCall call : badSign) {
        int rc = 0;
        EXPECT_EQ(captureStdout([&] { rc = call(&rx, &rz); }),
                  "vplus: Wrong sign before vector x.\n");
        EXPECT_EQ(rc, 1);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(z[i].re, z2[i].re);

    double d[3] = {1, 2, 3}, e[3] = {0.5, 0.25, 0.125};
    DVector rd{d, 3}, re{e, 3};
    dvplus(&rd, &re, &re);
    EXPECT_EQ(e[2], 3.125);
}

TEST(Updates, ScaleNormConjugate)
{
    CVec x = sample(6, 0.2);
    const CVec x0 = x;
    ZVector rx{x.data(), 6};
    vscale(-3.0, &rx, &rx);  // in place
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(x[i].re, -3.0 * x0[i].re);

    Complex e{3, 4};
    ZVector one{&e, 1}, empty{&e, 0};
    EXPECT_DOUBLE_EQ(vnorm(&one), 5.0);
    EXPECT_EQ(vnorm(&empty), 0.0);

    CVec y(6);
    ZVector ry{y.data(), 6};
    vconj(&rx, &ry);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(y[i].re, x[i].re);
        EXPECT_EQ(y[i].im, -x[i].im);
    }
}

TEST(Elementwise, ProductsWithAndWithoutAddend)
{
    CVec x = sample(4, 0.4), y = sample(4, 1.1), w = sample(4, 2.3);
    const CVec w0 = w;
    ZVector rx{x.data(), 4}, ry{y.data(), 4}, rw{w.data(), 4};
    EXPECT_EQ(vemult(&rx, &ry, "C", &rw, &rw), 0);  // w += x o conj(y)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w[i].re, (y[i].re * x[i].re + y[i].im * x[i].im) + w0[i].re);
        EXPECT_EQ(w[i].im, (y[i].re * x[i].im - y[i].im * x[i].re) + w0[i].im);
    }
    CVec z(4, Complex{7, 7});
    ZVector rz{z.data(), 4}, none{x.data(), 0};
    EXPECT_EQ(vemult(&none, &ry, "N", nullptr, &rz), 1);
    EXPECT_EQ(vemult(&rx, &ry, "X", nullptr, &rz), 0);
    EXPECT_EQ(z[0].re, 7.0);
    vemult(&rx, &ry, "N", nullptr, &rz);
    EXPECT_EQ(z[1].re, y[1].re * x[1].re - y[1].im * x[1].im);

    double d[4] = {1.5, -2, 0.25, 3};
    DVector rd{d, 4}, dnone{d, 0};
    CVec yy = y;
    ZVector ryy{yy.data(), 4};
    EXPECT_EQ(vemultd(0.5, &rd, &ryy, "C", nullptr, &ryy), 0);  // z may be y
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(yy[i].re, (0.5 * d[i]) * y[i].re);
        EXPECT_EQ(yy[i].im, -((0.5 * d[i]) * y[i].im));
    }
    EXPECT_EQ(vemultd(1.0, &dnone, &ry, "N", nullptr, &rz), 1);
}

TEST(Scalars, ProductsQuotientConjugate)
{
    const Complex a{1.5, -0.5}, b{2, 3};
    Complex c{0.25, 0.75}, out;
    zmult("-", &a, &b, "C", &c, &c);  // c - a conj(b), out aliasing c
    // a conj(b) = (1.5 - 0.5i)(2 - 3i) = 3 - 4.5i - i + 1.5 i^2 = 1.5 - 5.5i
    EXPECT_EQ(c.re, 0.25 - 1.5);
    EXPECT_EQ(c.im, 0.75 + 5.5);

    zmultd("+", 2, &b, "C", nullptr, &out);
    EXPECT_EQ(out.re, 4.0);
    EXPECT_EQ(out.im, -6.0);

    Complex keep{9, 9};
    EXPECT_EQ(captureStdout([&] { zmult("X", &a, &b, "X", nullptr, &keep); }),
              "zmult: Wrong operation of b.\n");
    EXPECT_EQ(captureStdout([&] { zmultd("X", 1.0, &b, "N", nullptr, &keep); }),
              "zmult: Wrong sign of a.\n");
    EXPECT_EQ(keep.re, 9.0);

    zdivd(&b, 4.0, &out);
    EXPECT_EQ(out.re, 0.5);
    EXPECT_EQ(out.im, 0.75);
    EXPECT_EQ(zconj(&out, 1, 2), &out);
    EXPECT_EQ(out.im, -2.0);
}

}  // namespace
