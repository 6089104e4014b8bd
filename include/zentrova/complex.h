/* The double-complex scalar of zcstrd's interface and of every array inside
 * the library. Its layout is that of Fortran's COMPLEX*16 (real part first,
 * elements adjacent), so arrays of it go straight to LAPACK and BLAS, and an
 * array of C's double _Complex or C++'s std::complex<double> may be passed
 * for an array of it. C-compatible, and included by zcstrd.h. */
#ifndef ZENTROVA_COMPLEX_H
#define ZENTROVA_COMPLEX_H

typedef struct Complex {
    double re; /* real part */
    double im; /* imaginary part */
} Complex;

#ifdef __cplusplus
static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex must match COMPLEX*16");
#else
_Static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex must match COMPLEX*16");
#endif

#endif
