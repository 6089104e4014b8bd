// Fill routines and the byte-exact layout of the dump routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "linalg/records.h"
#include "support/capture.h"

using namespace zentrova;

namespace {

std::string fmtZ(const Complex &z)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%13.10f %+13.10fi", z.re, z.im);
    return buf;
}
std::string fmtD(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%13.10f", x);
    return buf;
}
const std::string kElision = " ...... ......\n ...... ......\n";

// Distinct, non-round values so that a wrong index shows.
std::vector<Complex> values(int n)
{
    std::vector<Complex> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = Complex{0.125 * i + 0.0625, -0.25 * i - 0.03125};
    return v;
}

TEST(Fill, WritesExactlyTheCount)
{
    std::vector<Complex> z(4, Complex{7, 7});
    zeroFill(z.data(), 3);
    oneFill(z.data(), 2);
    EXPECT_EQ(z[0].re, 1.0);
    EXPECT_EQ(z[1].im, 0.0);
    EXPECT_EQ(z[2].re, 0.0);
    EXPECT_EQ(z[3].re, 7.0);
    std::vector<double> d(3, 9.0);
    realFill(d.data(), 2, 2.5);
    EXPECT_EQ(d[1], 2.5);
    EXPECT_EQ(d[2], 9.0);
    zeroFill(z.data(), 0);
    oneFill(z.data() + 3, 0);
    realFill(d.data(), -1, 0.0);
    EXPECT_EQ(z[3].re, 7.0);
    EXPECT_EQ(d[0], 2.5);
}

TEST(Print, ComplexFormatIs28Characters)
{
    Complex z{0.5, -0.25};
    ZVector v{&z, 1};
    EXPECT_EQ(captureStdout([&] { printZVector(&v, nullptr); }),
              " 0.5000000000 -0.2500000000i  \n");
}

TEST(Print, MatrixShapes)
{
    auto e = values(50);
    ZMatrix m32{e.data(), 3, 2};
    std::string want = "cap\n";
    for (int i = 0; i < 3; ++i)
        want += fmtZ(e[i]) + "  " + fmtZ(e[i + 3]) + "\n";
    EXPECT_EQ(captureStdout([&] { printMatrix(&m32, "cap"); }), want);

    ZMatrix m105{e.data(), 10, 5};
    want.clear();
    for (int i : {0, 1, 2, 3})
        want += fmtZ(e[i]) + " ... " + fmtZ(e[i + 40]) + "\n";
    want += kElision;
    for (int i : {6, 7, 8, 9})
        want += fmtZ(e[i]) + " ... " + fmtZ(e[i + 40]) + "\n";
    EXPECT_EQ(captureStdout([&] { printMatrix(&m105, nullptr); }), want);

    ZMatrix m0{e.data(), 0, 3};
    EXPECT_EQ(captureStdout([&] { printMatrix(&m0, "only"); }), "only\n");

    ZMatrix m1{e.data(), 1, 1};  // one column: element (0,0) twice
    EXPECT_EQ(captureStdout([&] { printMatrix(&m1, nullptr); }),
              fmtZ(e[0]) + "  " + fmtZ(e[0]) + "\n");
}

// Expected layouts: 'e' = the next element, ' ' = two blanks, '|' = "\n",
// 'E' = the two elision lines, after which the tail starts.
struct VecCase {
    int len;
    const char *layout;
};

// The text a layout stands for, with the formatted elements; after the
// elision the tail starts at element len - min(len - shown, shown).
std::string expectedLayout(const char *layout, int len, int shown,
                           const std::vector<std::string> &elems)
{
    std::string want;
    int k = 0;
    for (const char *p = layout; *p; ++p) {
        if (*p == 'e')
            want += elems[k++];
        else if (*p == ' ')
            want += "  ";
        else if (*p == '|')
            want += "\n";
        else {
            want += kElision;
            k = len - std::min(len - shown, shown);
        }
    }
    return want;
}

TEST(Print, ZVectorLayouts)
{
    const VecCase cases[] = {
        {0, "|"},
        {3, "e e|e |"},
        {4, "e e|e e||"},
        {12, "e e|e e|e e|e e|Ee e|e e |"},
        {20, "e e|e e|e e|e e|Ee e|e e|e e|e e |"},
    };
    auto v = values(20);
    for (const auto &c : cases) {
        std::vector<std::string> elems;
        for (int i = 0; i < c.len; ++i)
            elems.push_back(fmtZ(v[i]));
        const std::string want = "cap\n" + expectedLayout(c.layout, c.len, 8, elems);
        ZVector zv{v.data(), c.len};
        EXPECT_EQ(captureStdout([&] { printZVector(&zv, "cap"); }), want) << "len " << c.len;
    }
}

TEST(Print, DVectorLayouts)
{
    std::vector<double> d(40);
    for (int i = 0; i < 40; ++i)
        d[i] = 0.375 * i - 1.5;
    struct {
        int len;
        const char *layout;
    } cases[] = {
        {0, "|"},
        {5, "e e e e|e |"},
        {16, "e e e e|e e e e|e e e e|e e e e||"},
        {20, "e e e e|e e e e|e e e e|e e e e|Ee e e e |"},
        {40, "e e e e|e e e e|e e e e|e e e e|Ee e e e|e e e e|e e e e|e e e e |"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> elems;
        for (int i = 0; i < c.len; ++i)
            elems.push_back(fmtD(d[i]));
        const std::string want = expectedLayout(c.layout, c.len, 16, elems);
        DVector dv{d.data(), c.len};
        EXPECT_EQ(captureStdout([&] { printDVector(&dv, nullptr); }), want) << "len " << c.len;
    }
}

}  // namespace
