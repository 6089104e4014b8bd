/* The program's illegal-argument handler for LAPACK and BLAS.
 *
 * It replaces the library's XERBLA in the program Zentrova and in the test
 * executables only, never in the library: a program that links the library
 * keeps its own LAPACK's handler. The reference XERBLA prints another text
 * and stops the program; the program relies on the message below and on the
 * routine returning without computing. The build links this object into the
 * executable and exports the symbol, so that the shared LAPACK's own calls
 * reach this definition rather than the library's.
 *
 * `srname` is a Fortran CHARACTER: not NUL-terminated, blank padded, its
 * length given by `srname_len`. The name is printed as the C format "%6s"
 * prints a C string: right-aligned in at least six columns. */
#include <cstdio>

#include "linalg/lapack.h"

extern "C" void xerbla_(const char *srname, const lapack_int *info, size_t srname_len)
{
    /* Trim the blank (or, from some libraries, NUL) padding. */
    size_t len = srname_len;
    while (len > 0 && (srname[len - 1] == ' ' || srname[len - 1] == '\0'))
        --len;
    std::printf("** On entry to %6.*s, parameter number %2i had an illegal value\n",
                static_cast<int>(len), srname, static_cast<int>(*info));
}
