/* The product with T_b in one pass over a band copy of it; see tbtimes.h. */
#include "zcstrd/tbtimes.h"

#include <algorithm>
#include <cstring>

namespace zentrova {

namespace {

/* One complex number in a vector of two doubles (re, im): the compiler's
 * vector extension, which GCC and Clang map onto the SIMD registers of any
 * target (SSE2 on every x86-64), so that a complex multiply-add takes two
 * multiplies, two adds and a swap instead of four scalar multiplies. */
typedef double Pair __attribute__((vector_size(16)));

inline Pair load(const Complex *z)
{
    Pair v;
    std::memcpy(&v, z, sizeof v);
    return v;
}

inline void store(Complex *z, Pair v) { std::memcpy(z, &v, sizeof v); }

inline Pair swapped(Pair v) { return Pair{v[1], v[0]}; }

/* One stored column (len elements above the diagonal) against both of its
 * positions in the symmetric T_b:
 *   yRows[r] += col[r] z                  (as a column, z = conj(x_j))
 *   returns sum_r col[r] conj(xRows[r])   (the same elements as row j).
 * m z = m (z.re, z.re) + swap(m) (-z.im, z.im); m conj(x) is assembled from
 * the products m x and m swap(x). Two sets of partial sums shorten the chain
 * of dependent additions. */
Complex columnBothWays(int len, const Complex *__restrict col, Complex z,
                       const Complex *__restrict xRows, Complex *__restrict yRows)
{
    const Pair zr{z.re, z.re}, zi{-z.im, z.im};
    Pair direct0{0.0, 0.0}, cross0{0.0, 0.0}, direct1{0.0, 0.0}, cross1{0.0, 0.0};
    int r = 0;
    for (; r + 1 < len; r += 2) {
        const Pair m0 = load(col + r), m1 = load(col + r + 1);
        store(yRows + r, load(yRows + r) + m0 * zr + swapped(m0) * zi);
        store(yRows + r + 1, load(yRows + r + 1) + m1 * zr + swapped(m1) * zi);
        const Pair x0 = load(xRows + r), x1 = load(xRows + r + 1);
        direct0 += m0 * x0;
        cross0 += m0 * swapped(x0);
        direct1 += m1 * x1;
        cross1 += m1 * swapped(x1);
    }
    if (r < len) {
        const Pair m0 = load(col + r), x0 = load(xRows + r);
        store(yRows + r, load(yRows + r) + m0 * zr + swapped(m0) * zi);
        direct0 += m0 * x0;
        cross0 += m0 * swapped(x0);
    }
    const Pair direct = direct0 + direct1, cross = cross0 + cross1;
    /* m conj(x) = (m.re x.re + m.im x.im) + i (m.im x.re - m.re x.im). */
    return Complex{direct[0] + direct[1], cross[1] - cross[0]};
}

}  // namespace

size_t bandElements(int n, int s) { return static_cast<size_t>(n) * (static_cast<size_t>(s) + 1); }

void bandFromBlocks(int nb, int s, const Complex *const *M, const Complex *const *B, Complex *band)
{
    const size_t ss = static_cast<size_t>(s), ldab = ss + 1;
    const int n = nb * s;
    std::fill_n(band, bandElements(n, s), Complex{0.0, 0.0});
    for (int j = 0; j < n; ++j) {
        const int k = j / s, c = j % s;
        Complex *column = band + static_cast<size_t>(j) * ldab + ss;
        /* Rows c .. 0 of M_k's column c: T_b(j - d, j) at distance d. */
        const Complex *mCol = M[k] + static_cast<size_t>(c) * ss;
        for (int d = 0; d <= c; ++d)
            *(column - d) = mCol[c - d];
        /* Above M_k the block B_{k-1}^T: T_b(i, j) = B_{k-1}(c, r) for row
         * i = (k-1) s + r, nonzero for r >= c (B upper triangular). */
        if (k > 0) {
            const Complex *bPrev = B[k - 1];
            for (int r = c; r < s; ++r)
                *(column - (c + s - r)) = bPrev[c + static_cast<size_t>(r) * ss];
        }
    }
}

void bandTimesConjRows(int n, int s, const Complex *band, const Complex *x, int first, int last,
                       Complex *y)
{
    const size_t ldab = static_cast<size_t>(s) + 1;
    /* Rows first .. last-1 take the row sums of their own columns and the
     * column terms of the s columns after them; columns before first add
     * nothing to them. The rows of [lo, hi) outside the range collect
     * partial sums and serve as scratch. */
    const int lo = first > s ? first - s : 0;
    const int hi = n - last > s ? last + s : n;
    std::fill_n(y + lo, static_cast<size_t>(hi - lo), Complex{0.0, 0.0});
    for (int j = first; j < hi; ++j) {
        const int len = j < s ? j : s;
        const Complex *column = band + static_cast<size_t>(j) * ldab + (s - len);
        const Complex z{x[j].re, -x[j].im};
        const Complex row = columnBothWays(len, column, z, x + (j - len), y + (j - len));
        const Complex d = column[len];
        y[j].re += row.re + (d.re * z.re - d.im * z.im);
        y[j].im += row.im + (d.re * z.im + d.im * z.re);
    }
}

void bandTimesConj(int n, int s, const Complex *band, const Complex *x, Complex *y)
{
    bandTimesConjRows(n, s, band, x, 0, n, y);
}

}  // namespace zentrova
