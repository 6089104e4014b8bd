/* The double-complex scalar shared by every array of the system and by the
 * public interface of zcstrd. Its layout is that of Fortran's COMPLEX*16
 * (real part first, elements adjacent), so arrays of it go straight to
 * LAPACK and BLAS. Kept in a header of its own, C-compatible, so that the
 * public header can be included alone. */
#ifndef ZENTROVA_COMPLEX_H
#define ZENTROVA_COMPLEX_H

typedef struct Complex {
    double re; /* real part */
    double im; /* imaginary part */
} Complex;

#endif
