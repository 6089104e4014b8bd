/* The product with T_b in one pass over a band copy of it (the blocked
 * kernels of the Lanczos stage).
 *
 *   y = T_b conj(x),   T_b = tridiag(B_{k-1}, M_k, B_k^T), order n = nb s,
 *
 * with M_k (nb diagonal blocks, complex symmetric, upper triangles stored)
 * and B_k (nb-1 subdiagonal blocks, upper triangular) as the block stage
 * leaves them (tridiag.h): s x s, column-major, leading dimension s. Since
 * B_k is upper triangular, T_b is a band matrix of half-bandwidth s. Its
 * upper band is copied once into LAPACK's band storage, ldab = s + 1:
 *
 *   band[(s + i - j) + j (s + 1)] = T_b(i, j),   max(0, j - s) <= i <= j,
 *
 * the first s - j elements of column j < s unused (zero). The product then
 * streams that one array, each stored element used for both of its positions
 * (row i, column j and row j, column i): n (s + 1) elements read per product,
 * against 3 n s in the three general products per block row of the unblocked
 * kernel, and read in order, which matters more on a machine whose caches
 * the band does not fit. */
#ifndef ZENTROVA_TBTIMES_H
#define ZENTROVA_TBTIMES_H

#include <cstddef>

#include "linalg/records.h"

namespace zentrova {

/* Elements of the band copy of a T_b of order n with blocks of order s. */
size_t bandElements(int n, int s);

/* Fills band (bandElements(nb s, s)) from the blocks of T_b. */
void bandFromBlocks(int nb, int s, const Complex *const *M, const Complex *const *B, Complex *band);

/* y (n elements) = T_b conj(x) from the band copy; x and y must not overlap. */
void bandTimesConj(int n, int s, const Complex *band, const Complex *x, Complex *y);

/* Rows first .. last-1 of T_b conj(x) into y[first .. last-1], for a process
 * that holds only those rows of the result (x whole, y of n elements). The
 * s rows on either side of the range are overwritten as scratch; the rows
 * in it get the same sums, in the same order, as from bandTimesConj. */
void bandTimesConjRows(int n, int s, const Complex *band, const Complex *x, int first, int last,
                       Complex *y);

}  // namespace zentrova

#endif
