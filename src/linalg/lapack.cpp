#include "lapack.h"

#include <cstdio>

void zdotc(lapack_int n, const Complex *x, lapack_int incx, const Complex *y, lapack_int incy,
           Complex *result)
{
    cblas_zdotc_sub(n, x, incx, y, incy, result);
}

void zdotu(lapack_int n, const Complex *x, lapack_int incx, const Complex *y, lapack_int incy,
           Complex *result)
{
    cblas_zdotu_sub(n, x, incx, y, incy, result);
}

/* Replaces the library's XERBLA (the executable's definition takes precedence
 * over the libraries' weak ones; the build exports it). The reference XERBLA
 * prints another text and stops the program; the system relies on the
 * message below and on the routine returning without computing.
 * `srname` is a Fortran CHARACTER: not NUL-terminated, blank padded, its
 * length given by `srname_len`. The name is printed as the C format "%6s"
 * prints a C string: right-aligned in at least six columns. */
extern "C" void xerbla_(const char *srname, const lapack_int *info, size_t srname_len)
{
    /* Trim the blank (or, from some libraries, NUL) padding. */
    size_t len = srname_len;
    while (len > 0 && (srname[len - 1] == ' ' || srname[len - 1] == '\0'))
        --len;
    std::printf("** On entry to %6.*s, parameter number %2i had an illegal value\n",
                static_cast<int>(len), srname, static_cast<int>(*info));
}
