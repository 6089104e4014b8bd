/* LU factorization with partial pivoting of H - shift I, where H is the
 * real symmetric band matrix of half-bandwidth 2 of a complex symmetric
 * tridiagonal T = R + i S (order n), interleaved (x_1, y_1, x_2, y_2, ...):
 *
 *     H(x_k, x_k) = Re a_k,  H(y_k, y_k) = -Re a_k,  H(x_k, y_k) = Im a_k,
 *     H(x_k, x_{k+1}) = b_k, H(y_k, y_{k+1}) = -b_k,
 *
 *     P (H - shift I) = L U,  L unit lower with 2 subdiagonals,
 *                             U upper with 4 superdiagonals,
 *
 * and the solve (H - shift I) x = r from the factors. O(N) work each, with
 * N = 2n. The solver of inverse iteration: a pivot of U below pivmin (the
 * shift is an eigenvalue to working precision) is raised to pivmin with its
 * sign, so the solve grows hugely but stays finite. */
#ifndef ZENTROVA_TAKAGI_BANDLU_H
#define ZENTROVA_TAKAGI_BANDLU_H

#include <zentrova/complex.h>

namespace zentrova {

enum { BAND_LU_U = 5, BAND_LU_L = 2 };

/* Factors of order N = 2n: U row j holds columns j .. j+4, L column j the
 * multipliers of rows j+1, j+2, piv[j] the row swapped with row j. */
struct BandLU {
    int N = 0;
    double *U = nullptr; /* BAND_LU_U x N */
    double *L = nullptr; /* BAND_LU_L x N */
    int *piv = nullptr;  /* N */
};

void bandLuFactor(int n, const Complex *a, const double *b, double shift, double pivmin, BandLU &f);
void bandLuSolve(const BandLU &f, double *x);

}  // namespace zentrova

#endif
