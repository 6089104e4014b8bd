/* Fill and dump routines of the matrix and vector records. */
#include "linalg/records.h"

#include <cstdio>

namespace zentrova {

void zeroFill(Complex *x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = Complex{0.0, 0.0};
}

void oneFill(Complex *x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = Complex{1.0, 0.0};
}

void realFill(double *x, int n, double v)
{
    for (int i = 0; i < n; ++i)
        x[i] = v;
}

void releaseTable(Complex **&table, int count)
{
    if (table == nullptr)
        return;
    for (int k = 0; k < count; ++k)
        memRelease(table[k]);
    memRelease(table);
}

namespace {

/* 0.5 - 0.25i prints as " 0.5000000000 -0.2500000000i" (28 characters); a
 * real value is the first 13 of them. */
void printComplex(const Complex &z) { std::printf("%13.10f %+13.10fi", z.re, z.im); }
void printReal(double x) { std::printf("%13.10f", x); }

void printCaption(const char *caption)
{
    if (caption != nullptr)
        std::printf("%s\n", caption);
}

void printElision() { std::printf(" ...... ......\n ...... ......\n"); }

void printRowLine(const ZMatrix *M, int i)
{
    const size_t ld = static_cast<size_t>(M->rows);
    printComplex(M->mat[i]);
    std::printf(M->cols <= 2 ? "  " : " ... ");
    printComplex(M->mat[i + (M->cols - 1) * ld]);
    std::printf("\n");
}

/* Shared layout of the vector dumps: the first `head` elements `perLine` to a
 * line, then (for longer vectors) two elision lines and up to `head` of the
 * last elements. */
template <typename Print>
void printVector(int len, int head, int perLine, Print printElem)
{
    const int h = len < head ? len : head;
    for (int k = 0; k < h; ++k) {
        printElem(k);
        std::printf((k + 1) % perLine == 0 ? "\n" : "  ");
    }
    if (len <= head) {
        std::printf("\n");
        return;
    }
    printElision();
    const int t = len - head < head ? len - head : head;
    int c = 1;
    for (int k = len - t; k < len; ++k) {
        printElem(k);
        /* The last element of the tail is followed by the separator even
         * where it fills its line; the closing line end comes after. */
        if (c % perLine != 0 || k == len - 1) {
            std::printf("  ");
            ++c;
        } else {
            std::printf("\n");
            c = 1;
        }
    }
    std::printf("\n");
}

}  // namespace

/* Rows 5 to 8 of a matrix with at most 8 rows are shown in full (there is
 * nothing to elide); a matrix without columns shows its caption only. */
void printMatrix(const ZMatrix *M, const char *caption)
{
    printCaption(caption);
    if (M->cols <= 0)
        return;
    const int h = M->rows < 4 ? M->rows : 4;
    for (int i = 0; i < h; ++i)
        printRowLine(M, i);
    if (M->rows > 8) {
        printElision();
        for (int i = M->rows - 4; i < M->rows; ++i)
            printRowLine(M, i);
    } else {
        for (int i = h; i < M->rows; ++i)
            printRowLine(M, i);
    }
}

void printZVector(const ZVector *v, const char *caption)
{
    printCaption(caption);
    printVector(v->len, 8, 2, [v](int k) { printComplex(v->vec[k]); });
}

void printDVector(const DVector *v, const char *caption)
{
    printCaption(caption);
    printVector(v->len, 16, 4, [v](int k) { printReal(v->vec[k]); });
}

}  // namespace zentrova
