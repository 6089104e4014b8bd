/* Scaling by powers of two: the library's one policy for matrices near
 * underflow or overflow.
 *
 * A routine whose input lies far from 1 in magnitude multiplies it by a
 * power of two 2^e, which is exact (ldexp), works on the scaled copy and
 * scales its results back by 2^-e; results of unscaled inputs are never
 * touched. The bounds are LAPACK's, both from safmin (the smallest normal
 * number, 2^-1022) and eps (2^-53):
 *
 *  - scaleMin() = sqrt(safmin / eps) = 2^-484.5, the bound of LAPACK's
 *    drivers (ZHEEV's RMIN, its reciprocal RMAX). An input whose norm or
 *    largest part lies in [scaleMin, 1/scaleMin] is left as it is: the
 *    squares of its entries, and sums of n of them (n < 2^31), stay below
 *    2^1002, and the square of the largest is at least safmin / eps, so
 *    that a square which underflows errs by at most 2^-1075, eps^2 of it.
 *    zcstrd's stages apply the bound to ||A||_F (scaleFor), zcshtrd and
 *    zcttkf to the largest part.
 *  - entryScaleMin() = safmin / eps = 2^-969, the wider bound on the
 *    largest entry of a matrix whose products with unit vectors are formed
 *    before any scaling: zcstrd, zcstkf and pzcstrd copy A and scale it
 *    only outside it. A product term a_ik q_k (|q_k| <= 1) that underflows
 *    errs by at most half the smallest subnormal, 2^-1075, and a product
 *    of A with a unit vector sums n of them: n 2^-1075, which is
 *    n eps^2 ||A|| or less once A's largest entry is at least 2^-969, far
 *    below the n eps ||A|| that the product's own rounding costs. At the
 *    other end ||A||_F <= sqrt(2) n max|A| and the sums of the products
 *    stay below 2 ||A||_F: for a largest entry up to 2^969 neither
 *    overflows for any n below 2^52. Between the two the stages' own
 *    scaling of ||A||_F (scaleFor) suffices.
 *
 * Outside a bound the input is brought to a largest part (or norm) in
 * [1, 2). */
#ifndef ZENTROVA_LINALG_SCALING_H
#define ZENTROVA_LINALG_SCALING_H

#include "linalg/records.h"

namespace zentrova {
namespace scaling {

/* sqrt(safmin / eps): the scale bounds of LAPACK's drivers. */
double scaleMin();
/* The power of two that brings ||A||_F = norm into [scaleMin, 1/scaleMin],
 * or 1 when it is there already (or zero). */
double scaleFor(double norm);
/* safmin / eps = 2^-969, the bound of the entry scaling. */
double entryScaleMin();
/* max over the entries of max(|Re z|, |Im z|), a modulus that cannot
 * overflow; the rows x cols array X has leading dimension ld. A NaN entry
 * is passed over, an infinite one gives infinity. */
double largestPart(const Complex *X, int rows, int cols, int ld);
/* The exponent e with 2^e * largest in [1, 2) when largest lies outside
 * [low, high]; 0 when it lies inside, is zero or is not finite (a
 * non-finite matrix is left to end the recurrence early, as documented).
 * Scaling by 2^e with ldexp is exact, subnormal entries included, up to
 * entries that fall below the normal range when e < 0 (2^-1022 of the
 * largest and less, whose rounding cannot be seen at eps). */
int scaleExponent(double largest, double low, double high);
/* X(i, j) *= 2^e for the rows x cols array X of leading dimension ld, into
 * Y (leading dimension ldy; Y may be X with ldy = ld). */
void scaleEntries(const Complex *X, int rows, int cols, int ld, int e, Complex *Y, int ldy);

}  // namespace scaling
}  // namespace zentrova

#endif
