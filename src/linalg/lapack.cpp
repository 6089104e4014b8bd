#include "linalg/lapack.h"

namespace zentrova {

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

}  // namespace zentrova
