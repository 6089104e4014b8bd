/* An outside program's own illegal LAPACK call, to show that linking the
 * library leaves LAPACK's error handling as it is.
 *
 * Calls ZGEMM with M = -1 (parameter 3), then prints that the call returned.
 * Built twice by examples/CMakeLists.txt: once linking the installed
 * Zentrova package (and calling zcstrd, so that the library is really part
 * of the link), once linking only the LAPACK and BLAS that the package
 * carries. Both must behave alike: the same output and the same exit
 * status, whatever the LAPACK's own XERBLA does (print and stop, or print
 * and return). */
#include <complex>
#include <cstddef>
#include <cstdio>

#ifdef WITH_ZENTROVA
#include <zentrova/zcstrd.h>
#endif

extern "C" void zgemm_(const char *transa, const char *transb, const int *m, const int *n,
                       const int *k, const std::complex<double> *alpha,
                       const std::complex<double> *a, const int *lda, const std::complex<double> *b,
                       const int *ldb, const std::complex<double> *beta, std::complex<double> *c,
                       const int *ldc, std::size_t transa_len, std::size_t transb_len);

int main()
{
#ifdef WITH_ZENTROVA
    /* A legal call of order 1: it prints nothing. */
    const int one = 1;
    Complex A{2.0, 1.0}, S{1.0, 0.0}, a{0.0, 0.0}, Q{0.0, 0.0}, P{0.0, 0.0};
    double b = 0.0;
    int info = -99;
    zcstrd(&one, &A, &one, &S, &a, &b, &Q, &P, &info);
    if (info != 0)
        return 2;
#endif
    const int m = -1, n = 2, k = 2, ld = 2;
    std::complex<double> C[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const std::complex<double> alpha(1.0, 0.0);
    std::fflush(stdout);
    zgemm_("N", "N", &m, &n, &k, &alpha, C, &ld, C, &ld, &alpha, C, &ld, 1, 1);
    std::fflush(stdout);
    std::printf("ZGEMM returned\n");
    return 0;
}
