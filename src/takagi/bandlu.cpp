/* The band LU of bandlu.h: Gaussian elimination with partial pivoting on a
 * window of the three rows that can hold the pivot (the diagonal row and
 * the two below it), each kept over the five columns j .. j+4 that row
 * interchanges can fill. */
#include "takagi/bandlu.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zentrova {

namespace {

/* Row i of H - shift I over the columns i-2 .. i+2 (zero outside 0..N-1). */
void hRow(int n, const Complex *a, const double *b, double shift, int i, double row[5])
{
    const int k = i / 2;
    const double bPrev = k > 0 ? b[k - 1] : 0.0, bNext = k + 1 < n ? b[k] : 0.0;
    if (i % 2 == 0) { /* x_k: x_{k-1}, y_{k-1}, x_k, y_k, x_{k+1} */
        row[0] = bPrev;
        row[1] = 0.0;
        row[2] = a[k].re - shift;
        row[3] = a[k].im;
        row[4] = bNext;
    } else { /* y_k: y_{k-1}, x_k, y_k, x_{k+1}, y_{k+1} */
        row[0] = -bPrev;
        row[1] = a[k].im;
        row[2] = -a[k].re - shift;
        row[3] = 0.0;
        row[4] = -bNext;
    }
}

/* Window row for original row i at step j: columns j .. j+4; zero for a
 * row beyond the matrix. */
void loadRow(int n, const Complex *a, const double *b, double shift, int i, int j, double w[5])
{
    if (i >= 2 * n) {
        std::memset(w, 0, 5 * sizeof(double));
        return;
    }
    double row[5];
    hRow(n, a, b, shift, i, row);
    for (int c = 0; c < 5; ++c) {
        const int col = j + c, off = col - i + 2;
        w[c] = (off >= 0 && off < 5 && col < 2 * n) ? row[off] : 0.0;
    }
}

}  // namespace

void bandLuFactor(int n, const Complex *a, const double *b, double shift, double pivmin, BandLU &f)
{
    const int N = 2 * n;
    f.N = N;
    double w[3][5];
    for (int k = 0; k < 3; ++k)
        loadRow(n, a, b, shift, k, 0, w[k]);
    for (int j = 0; j < N; ++j) {
        const int rows = N - j < 3 ? N - j : 3;
        int p = 0;
        for (int k = 1; k < rows; ++k)
            if (std::fabs(w[k][0]) > std::fabs(w[p][0]))
                p = k;
        if (p != 0)
            std::swap(w[0], w[p]);
        f.piv[j] = j + p;
        if (std::fabs(w[0][0]) < pivmin)
            w[0][0] = w[0][0] < 0.0 ? -pivmin : pivmin;
        for (int k = 1; k < 3; ++k) {
            const double l = k < rows ? w[k][0] / w[0][0] : 0.0;
            f.L[BAND_LU_L * j + k - 1] = l;
            for (int c = 1; c < 5; ++c)
                w[k][c] -= l * w[0][c];
        }
        std::memcpy(f.U + static_cast<size_t>(BAND_LU_U) * j, w[0], sizeof(w[0]));
        /* Slide the window to step j + 1. */
        for (int k = 0; k < 2; ++k) {
            for (int c = 0; c < 4; ++c)
                w[k][c] = w[k + 1][c + 1];
            w[k][4] = 0.0;
        }
        loadRow(n, a, b, shift, j + 3, j + 1, w[2]);
    }
}

void bandLuSolve(const BandLU &f, double *x)
{
    const int N = f.N;
    for (int j = 0; j < N; ++j) {
        std::swap(x[j], x[f.piv[j]]);
        if (j + 1 < N)
            x[j + 1] -= f.L[static_cast<size_t>(BAND_LU_L) * j] * x[j];
        if (j + 2 < N)
            x[j + 2] -= f.L[BAND_LU_L * j + 1] * x[j];
    }
    for (int j = N - 1; j >= 0; --j) {
        const double *u = f.U + static_cast<size_t>(BAND_LU_U) * j;
        double s = x[j];
        for (int c = 1; c < 5 && j + c < N; ++c)
            s -= u[c] * x[j + c];
        x[j] = s / u[0];
    }
}

}  // namespace zentrova
