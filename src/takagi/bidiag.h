/* The complex symmetric tridiagonal T (diagonal a(0..n-1), off-diagonal
 * b(0..n-2) >= 0) reduced to a real upper bidiagonal B by unitary
 * rotations from both sides, and the left factor applied to a real matrix:
 *
 *     Q^H T P = B,   Q = G_1^H G_2^H ... G_K^H D,
 *
 * G_k a plane rotation of rows (p_k, p_k + 1), D a diagonal of phases. Only
 * Q is kept, as its K rotations and D (the right rotations, P, are not
 * needed by the Takagi vectors, which come from X = Q U_b, U_b the left
 * singular vectors of B).
 *
 * Method: the rotations of rows (i, i+1) make T upper triangular with two
 * superdiagonals; for each row j a rotation of columns (j+1, j+2) removes
 * the second superdiagonal's entry, and the bulge it makes below the
 * diagonal is chased down the band by left and right rotations, two rows a
 * step; last, phases from the left and the right make B real and
 * nonnegative. K <= bidiagRotations(n) ~ n^2 / 4.
 *
 * X = Q Y is formed by applying the rotations to a block of columns of Y
 * at a time, held transposed in a buffer, several chases in one sweep
 * down its rows (bidiag.cpp): the same flops as accumulating Q rotation
 * by rotation, without streaming an n x n matrix through memory for
 * each. */
#ifndef ZENTROVA_TAKAGI_BIDIAG_H
#define ZENTROVA_TAKAGI_BIDIAG_H

#include <zentrova/complex.h>

namespace zentrova {

/* The columns of Y a block of bidiagApplyLeft takes. */
const int kBidiagBlock = 128;

/* The left factor Q of one reduction, of order n; arrays of capacity
 * bidiagRotations(n) (row, cm1, s) and n (phase). */
struct LeftRotations {
    int count = 0;
    int *row = nullptr;       /* p_k */
    double *cm1 = nullptr;    /* the cosines less 1 (bidiag.cpp), real */
    Complex *s = nullptr;     /* sines */
    Complex *phase = nullptr; /* the diagonal of D */
};

/* The largest K for order n. */
long long bidiagRotations(int n);

/* B of T: d (n) the diagonal, e (n-1) the superdiagonal, both >= 0; Q into
 * q. band is scratch of 5n elements. */
void bidiagReduce(int n, const Complex *a, const double *b, double *d, double *e, Complex *band,
                  LeftRotations &q);

/* X = Q Y for the real n x m Y (leading dimension ldy) into the complex
 * X (leading dimension ldx), the blocks of columns shared out over `parts`
 * threads (linalg/parallel.h; the result does not depend on their number);
 * buffers holds parts * kBidiagBlock * n elements. */
void bidiagApplyLeft(int n, int m, const LeftRotations &q, const double *Y, int ldy, Complex *X,
                     int ldx, Complex *buffers, int parts);

}  // namespace zentrova

#endif
