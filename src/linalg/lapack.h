/* The binding layer: every LAPACK and BLAS routine the system calls, through
 * the Fortran reference interface. No other file declares a Fortran symbol.
 *
 * ABI rules of gfortran-built libraries, which both supported libraries are:
 *  - every argument is passed by address;
 *  - every CHARACTER argument has a hidden trailing length of type size_t,
 *    after all visible arguments and in the order of the CHARACTER
 *    arguments. The upper-case macros below append those lengths (always 1:
 *    only the first character of a flag is read), so call sites cannot forget
 *    them; call the routines through the macros only.
 *  - complex-valued functions (ZDOTC, ZDOTU) return their value in
 *    registers, not through a hidden first argument. We never declare them;
 *    zdotc/zdotu below go through the CBLAS "_sub" forms, which return
 *    through an argument in every library.
 *  - INTEGER is 32 bits (the libraries are built without -fdefault-integer-8).
 *
 * The program Zentrova and the tests supply their own XERBLA
 * (src/app/xerbla.cpp), which prints the library's message for an illegal
 * argument and returns, so that the routine returns without computing and
 * the program goes on. The library itself supplies none: a program linking it
 * keeps its LAPACK's handler. */
#ifndef ZENTROVA_LAPACK_H
#define ZENTROVA_LAPACK_H

#include <cstddef>
#include <cstdint>

#include <zentrova/complex.h>

typedef int32_t lapack_int;
static_assert(sizeof(lapack_int) == 4, "the libraries use 32-bit INTEGER");

extern "C" {
/* BLAS level 3 and 2 */
void zgemm_(const char *transa, const char *transb, const lapack_int *m, const lapack_int *n,
            const lapack_int *k, const Complex *alpha, const Complex *a, const lapack_int *lda,
            const Complex *b, const lapack_int *ldb, const Complex *beta, Complex *c,
            const lapack_int *ldc, size_t, size_t);
void zgemv_(const char *trans, const lapack_int *m, const lapack_int *n, const Complex *alpha,
            const Complex *a, const lapack_int *lda, const Complex *x, const lapack_int *incx,
            const Complex *beta, Complex *y, const lapack_int *incy, size_t);
void dgemm_(const char *transa, const char *transb, const lapack_int *m, const lapack_int *n,
            const lapack_int *k, const double *alpha, const double *a, const lapack_int *lda,
            const double *b, const lapack_int *ldb, const double *beta, double *c,
            const lapack_int *ldc, size_t, size_t);
void zherk_(const char *uplo, const char *trans, const lapack_int *n, const lapack_int *k,
            const double *alpha, const Complex *a, const lapack_int *lda, const double *beta,
            Complex *c, const lapack_int *ldc, size_t, size_t);
void ztrsm_(const char *side, const char *uplo, const char *transa, const char *diag,
            const lapack_int *m, const lapack_int *n, const Complex *alpha, const Complex *a,
            const lapack_int *lda, Complex *b, const lapack_int *ldb, size_t, size_t, size_t,
            size_t);

/* The complex symmetric rank-2k update, C = alpha (A B^T + B A^T) + beta C
 * (no conjugation): the trailing update of the Householder congruence. */
/* The two-stage Householder congruence's band stage: the product with the
 * complex symmetric trailing matrix, the block reflector's triangular
 * factor and its products. */
void zsymm_(const char *side, const char *uplo, const lapack_int *m, const lapack_int *n,
            const Complex *alpha, const Complex *a, const lapack_int *lda, const Complex *b,
            const lapack_int *ldb, const Complex *beta, Complex *c, const lapack_int *ldc, size_t,
            size_t);
void ztrmm_(const char *side, const char *uplo, const char *transa, const char *diag,
            const lapack_int *m, const lapack_int *n, const Complex *alpha, const Complex *a,
            const lapack_int *lda, Complex *b, const lapack_int *ldb, size_t, size_t, size_t,
            size_t);
void zlarft_(const char *direct, const char *storev, const lapack_int *n, const lapack_int *k,
             const Complex *v, const lapack_int *ldv, const Complex *tau, Complex *t,
             const lapack_int *ldt, size_t, size_t);
void zsyr2k_(const char *uplo, const char *trans, const lapack_int *n, const lapack_int *k,
             const Complex *alpha, const Complex *a, const lapack_int *lda, const Complex *b,
             const lapack_int *ldb, const Complex *beta, Complex *c, const lapack_int *ldc, size_t,
             size_t);
/* The Hermitian product, for the Householder congruence's benchmark only. */
void zhemv_(const char *uplo, const lapack_int *n, const Complex *alpha, const Complex *a,
            const lapack_int *lda, const Complex *x, const lapack_int *incx, const Complex *beta,
            Complex *y, const lapack_int *incy, size_t);

/* BLAS level 1 */
void zaxpy_(const lapack_int *n, const Complex *alpha, const Complex *x, const lapack_int *incx,
            Complex *y, const lapack_int *incy);
void daxpy_(const lapack_int *n, const double *alpha, const double *x, const lapack_int *incx,
            double *y, const lapack_int *incy);
void zdscal_(const lapack_int *n, const double *alpha, Complex *x, const lapack_int *incx);
void dscal_(const lapack_int *n, const double *alpha, double *x, const lapack_int *incx);
double ddot_(const lapack_int *n, const double *x, const lapack_int *incx, const double *y,
             const lapack_int *incy);
double dnrm2_(const lapack_int *n, const double *x, const lapack_int *incx);

/* CBLAS forms of ZDOTC/ZDOTU that return through an argument (n, incx, incy
 * by value, as CBLAS defines them). */
void cblas_zdotc_sub(int n, const void *x, int incx, const void *y, int incy, void *dotc);
void cblas_zdotu_sub(int n, const void *x, int incx, const void *y, int incy, void *dotu);

/* LAPACK auxiliaries */
void zsymv_(const char *uplo, const lapack_int *n, const Complex *alpha, const Complex *a,
            const lapack_int *lda, const Complex *x, const lapack_int *incx, const Complex *beta,
            Complex *y, const lapack_int *incy, size_t);
void zlacpy_(const char *uplo, const lapack_int *m, const lapack_int *n, const Complex *a,
             const lapack_int *lda, Complex *b, const lapack_int *ldb, size_t);
void zlaset_(const char *uplo, const lapack_int *m, const lapack_int *n, const Complex *alpha,
             const Complex *beta, Complex *a, const lapack_int *lda, size_t);
void zlacgv_(const lapack_int *n, Complex *x, const lapack_int *incx);
double zlange_(const char *norm, const lapack_int *m, const lapack_int *n, const Complex *a,
               const lapack_int *lda, double *work, size_t);
double dlamch_(const char *cmach, size_t);
void zlarnv_(const lapack_int *idist, lapack_int *iseed, const lapack_int *n, Complex *x);
void dlarnv_(const lapack_int *idist, lapack_int *iseed, const lapack_int *n, double *x);

/* LAPACK elementary reflectors: H = I - tau v v^H with H^H (alpha; x) =
 * (beta; 0), beta real; and the application of the product of those that
 * ZHETRD's storage holds, with its first reflector's unit element at A(2,1)
 * for UPLO = 'L'. */
void zlarfg_(const lapack_int *n, Complex *alpha, Complex *x, const lapack_int *incx, Complex *tau);
void zunmtr_(const char *side, const char *uplo, const char *trans, const lapack_int *m,
             const lapack_int *n, Complex *a, const lapack_int *lda, const Complex *tau, Complex *c,
             const lapack_int *ldc, Complex *work, const lapack_int *lwork, lapack_int *info,
             size_t, size_t, size_t);

/* The Hermitian tridiagonal reductions, the references of the Householder
 * congruence's benchmark. */
void zhetrd_(const char *uplo, const lapack_int *n, Complex *a, const lapack_int *lda, double *d,
             double *e, Complex *tau, Complex *work, const lapack_int *lwork, lapack_int *info,
             size_t);
void zhetrd_2stage_(const char *vect, const char *uplo, const lapack_int *n, Complex *a,
                    const lapack_int *lda, double *d, double *e, Complex *tau, Complex *hous2,
                    const lapack_int *lhous2, Complex *work, const lapack_int *lwork,
                    lapack_int *info, size_t, size_t);

/* LAPACK factorizations */
void zgeqrf_(const lapack_int *m, const lapack_int *n, Complex *a, const lapack_int *lda,
             Complex *tau, Complex *work, const lapack_int *lwork, lapack_int *info);
void zungqr_(const lapack_int *m, const lapack_int *n, const lapack_int *k, Complex *a,
             const lapack_int *lda, const Complex *tau, Complex *work, const lapack_int *lwork,
             lapack_int *info);
void zpotrf_(const char *uplo, const lapack_int *n, Complex *a, const lapack_int *lda,
             lapack_int *info, size_t);
void zgebrd_(const lapack_int *m, const lapack_int *n, Complex *a, const lapack_int *lda, double *d,
             double *e, Complex *tauq, Complex *taup, Complex *work, const lapack_int *lwork,
             lapack_int *info);
/* Singular values: used by the tests' measures and the accuracy sweep. */
void zgesvd_(const char *jobu, const char *jobvt, const lapack_int *m, const lapack_int *n,
             Complex *a, const lapack_int *lda, double *s, Complex *u, const lapack_int *ldu,
             Complex *vt, const lapack_int *ldvt, Complex *work, const lapack_int *lwork,
             double *rwork, lapack_int *info, size_t, size_t);
void zungbr_(const char *vect, const lapack_int *m, const lapack_int *n, const lapack_int *k,
             Complex *a, const lapack_int *lda, const Complex *tau, Complex *work,
             const lapack_int *lwork, lapack_int *info, size_t);

/* The Takagi benchmark's references: the divide-and-conquer SVD, and the
 * eigenvalues of the real symmetric matrix of order 2n. */
void zgesdd_(const char *jobz, const lapack_int *m, const lapack_int *n, Complex *a,
             const lapack_int *lda, double *s, Complex *u, const lapack_int *ldu, Complex *vt,
             const lapack_int *ldvt, Complex *work, const lapack_int *lwork, double *rwork,
             lapack_int *iwork, lapack_int *info, size_t);
void dsyevr_(const char *jobz, const char *range, const char *uplo, const lapack_int *n, double *a,
             const lapack_int *lda, const double *vl, const double *vu, const lapack_int *il,
             const lapack_int *iu, const double *abstol, lapack_int *m, double *w, double *z,
             const lapack_int *ldz, lapack_int *isuppz, double *work, const lapack_int *lwork,
             lapack_int *iwork, const lapack_int *liwork, lapack_int *info, size_t, size_t, size_t);

/* LAPACK real symmetric eigenproblem: the Rayleigh-Ritz step of the Takagi
 * vectors of a cluster. */
void dsyev_(const char *jobz, const char *uplo, const lapack_int *n, double *a,
            const lapack_int *lda, double *w, double *work, const lapack_int *lwork,
            lapack_int *info, size_t, size_t);

/* LAPACK band bidiagonalization and bidiagonal SVD */
void zgbbrd_(const char *vect, const lapack_int *m, const lapack_int *n, const lapack_int *ncc,
             const lapack_int *kl, const lapack_int *ku, Complex *ab, const lapack_int *ldab,
             double *d, double *e, Complex *q, const lapack_int *ldq, Complex *pt,
             const lapack_int *ldpt, Complex *c, const lapack_int *ldc, Complex *work,
             double *rwork, lapack_int *info, size_t);
void dbdsqr_(const char *uplo, const lapack_int *n, const lapack_int *ncvt, const lapack_int *nru,
             const lapack_int *ncc, double *d, double *e, double *vt, const lapack_int *ldvt,
             double *u, const lapack_int *ldu, double *c, const lapack_int *ldc, double *work,
             lapack_int *info, size_t);

/* The Takagi vectors from the singular value decomposition of T: the
 * bidiagonal SVD by divide and conquer, the real symmetric eigenproblem of
 * a cluster's Rayleigh-Ritz step, and the real symmetric tridiagonal one
 * of a block whose values are all equal. */
void dbdsdc_(const char *uplo, const char *compq, const lapack_int *n, double *d, double *e,
             double *u, const lapack_int *ldu, double *vt, const lapack_int *ldvt, double *q,
             lapack_int *iq, double *work, lapack_int *iwork, lapack_int *info, size_t, size_t);
void dsyevd_(const char *jobz, const char *uplo, const lapack_int *n, double *a,
             const lapack_int *lda, double *w, double *work, const lapack_int *lwork,
             lapack_int *iwork, const lapack_int *liwork, lapack_int *info, size_t, size_t);
void dstedc_(const char *compz, const lapack_int *n, double *d, double *e, double *z,
             const lapack_int *ldz, double *work, const lapack_int *lwork, lapack_int *iwork,
             const lapack_int *liwork, lapack_int *info, size_t);

/* LAPACK's illegal-argument handler; the program's own is in
 * src/app/xerbla.cpp. */
void xerbla_(const char *srname, const lapack_int *info, size_t srname_len);
}

/* Call forms that append the hidden CHARACTER lengths. */
#define ZGEMM(...) zgemm_(__VA_ARGS__, size_t(1), size_t(1))
#define DGEMM(...) dgemm_(__VA_ARGS__, size_t(1), size_t(1))
#define ZGEMV(...) zgemv_(__VA_ARGS__, size_t(1))
#define ZHERK(...) zherk_(__VA_ARGS__, size_t(1), size_t(1))
#define ZPOTRF(...) zpotrf_(__VA_ARGS__, size_t(1))
#define ZTRSM(...) ztrsm_(__VA_ARGS__, size_t(1), size_t(1), size_t(1), size_t(1))
#define ZSYMV(...) zsymv_(__VA_ARGS__, size_t(1))
#define ZHEMV(...) zhemv_(__VA_ARGS__, size_t(1))
#define ZSYR2K(...) zsyr2k_(__VA_ARGS__, size_t(1), size_t(1))
#define ZSYMM(...) zsymm_(__VA_ARGS__, size_t(1), size_t(1))
#define ZTRMM(...) ztrmm_(__VA_ARGS__, size_t(1), size_t(1), size_t(1), size_t(1))
#define ZLARFT(...) zlarft_(__VA_ARGS__, size_t(1), size_t(1))
#define ZUNMTR(...) zunmtr_(__VA_ARGS__, size_t(1), size_t(1), size_t(1))
#define ZHETRD(...) zhetrd_(__VA_ARGS__, size_t(1))
#define ZHETRD_2STAGE(...) zhetrd_2stage_(__VA_ARGS__, size_t(1), size_t(1))
#define ZLACPY(...) zlacpy_(__VA_ARGS__, size_t(1))
#define ZLASET(...) zlaset_(__VA_ARGS__, size_t(1))
#define ZLANGE(...) zlange_(__VA_ARGS__, size_t(1))
#define DLAMCH(cmach) dlamch_(cmach, size_t(1))
#define ZUNGBR(...) zungbr_(__VA_ARGS__, size_t(1))
#define ZGESVD(...) zgesvd_(__VA_ARGS__, size_t(1), size_t(1))
#define ZGBBRD(...) zgbbrd_(__VA_ARGS__, size_t(1))
#define DBDSQR(...) dbdsqr_(__VA_ARGS__, size_t(1))
#define DSYEV(...) dsyev_(__VA_ARGS__, size_t(1), size_t(1))
#define ZGESDD(...) zgesdd_(__VA_ARGS__, size_t(1))
#define DBDSDC(...) dbdsdc_(__VA_ARGS__, size_t(1), size_t(1))
#define DSYEVD(...) dsyevd_(__VA_ARGS__, size_t(1), size_t(1))
#define DSTEDC(...) dstedc_(__VA_ARGS__, size_t(1))
#define DSYEVR(...) dsyevr_(__VA_ARGS__, size_t(1), size_t(1), size_t(1))

namespace zentrova {

/* ZDOTC and ZDOTU with the value through `result`: result = x^H y and x^T y. */
void zdotc(lapack_int n, const Complex *x, lapack_int incx, const Complex *y, lapack_int incy,
           Complex *result);
void zdotu(lapack_int n, const Complex *x, lapack_int incx, const Complex *y, lapack_int incy,
           Complex *result);

}  // namespace zentrova

#endif
