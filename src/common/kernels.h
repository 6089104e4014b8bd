/* The dense kernels that the programs and benchmarks built around the
 * library call besides the library itself: the BLAS and LAPACK routines of
 * their measures and baselines, the library's random test data, and the
 * library's own matrix and vector kernels, timed by the benchmark on their
 * own. Plain arguments (sizes by value, column-major arrays with their
 * leading dimensions); nothing here declares a BLAS or LAPACK symbol or
 * shows a record of the library, so that a program that includes this
 * header reaches the library's internals only through kernels.cpp.
 * LAPACK's own conventions hold for every argument a wrapper passes on. */
#ifndef ZENTROVA_COMMON_KERNELS_H
#define ZENTROVA_COMMON_KERNELS_H

#include <zentrova/complex.h>

namespace zentrova {
namespace kernels {

/* ZGEMM: C = alpha op(X) op(Y) + beta C, op by "N", "T" or "C"; op(X) is
 * m x k, op(Y) k x n. */
void gemm(const char *tx, const char *ty, int m, int n, int k, Complex alpha, const Complex *X,
          int ldx, const Complex *Y, int ldy, Complex beta, Complex *C, int ldc);

/* ZGEMV: y = alpha op(X) x + beta y, X m x n, x and y contiguous. */
void gemv(const char *tx, int m, int n, Complex alpha, const Complex *X, int ldx, const Complex *x,
          Complex beta, Complex *y);

/* ZLANGE("F"): the Frobenius norm of the m x n X. */
double normF(int m, int n, const Complex *X, int ldx);

/* ZGESVD("N", "N"): the singular values of the n x n X (overwritten),
 * descending, into s. Returns LAPACK's INFO, or 1 when its workspace could
 * not be obtained. */
int singularValues(int n, Complex *X, double *s);

/* ZGESDD: X (n x n, overwritten) = U diag(s) VT with vectors ("A": U and VT
 * n x n, leading dimension n) or without ("N": U and VT not referenced).
 * Returns INFO as singularValues does. */
int gesdd(bool vectors, int n, Complex *X, double *s, Complex *U, Complex *VT);

/* DSYEVR, all eigenvalues ascending of the real symmetric H (order N,
 * upper triangle, overwritten) into w, with the eigenvectors into Z (N x N,
 * leading dimension N) when `vectors`. Returns INFO as singularValues does. */
int syevr(bool vectors, int N, double *H, double *w, double *Z);

/* X (m x n, m >= n, leading dimension m) overwritten by the Q factor of
 * its QR factorization (ZGEQRF, ZUNGQR, with a workspace of 64 m).
 * Returns ZUNGQR's INFO. */
int orthonormalize(int m, int n, Complex *X);

/* ZGEBRD with Q and P^H formed by ZUNGBR into PH, from a copy of A (n x n),
 * all with one work array of the largest size the three routines'
 * workspace queries ask for (the program's baseline, src/app/baseline.h,
 * runs with the least): d the diagonal, e the superdiagonal of B. Its size
 * goes to *lworkUsed. False when the work arrays could not be obtained or
 * LAPACK reported an error. */
bool brdRecommended(int n, const Complex *A, double *d, double *e, Complex *Q, Complex *PH,
                    int *lworkUsed);

/* The library's random generator (the stream its test data and its
 * estimates draw from): setSeed takes LAPACK's seed (each of four in
 * 0 .. 4095, the last odd; false and nothing changed otherwise), getSeed
 * reads the state. */
bool setSeed(const int seed[4]);
void getSeed(int seed[4]);
/* The next m x n uniform complex numbers (both parts on (-1, 1)) into X,
 * leading dimension m. */
void randomComplex(int m, int n, Complex *X);
/* A random complex symmetric n x n A, drawn as the program's test
 * problem draws it (src/app/problem.h). */
void randomSymmetric(int n, Complex *A);
/* A random n x p block with orthonormal real columns, as the program's
 * start block. False when its workspace could not be obtained. */
bool randomOrthonormal(int n, int p, Complex *S);

/* The library's LAPACK workspace for order n and block size p, which the
 * matrix kernels below use, held while the object lives; ok() false when it
 * could not be obtained. One at a time per thread. */
class Workspace {
public:
    Workspace(int n, int p);
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

/* The library's kernels on its own arrays, as the block stage calls them
 * (within a Workspace of order n and block size p):
 * productConj: R = A conj(B) by the per-block product (A n x n, B and R
 *   n x p, all leading dimension n);
 * symProductConj: the same as (B^H A)^T, the blocked kernels' wide product;
 * qr: the thin QR R = Qn Rf (R and Qn n x p, Rf p x p);
 * orthogonalize: R made orthogonal to the n x p block B, one pass of
 *   modified Gram-Schmidt. */
void productConj(int n, int p, const Complex *A, const Complex *B, Complex *R);
void symProductConj(int n, int p, const Complex *A, const Complex *B, Complex *R);
void qr(int n, int p, const Complex *R, Complex *Qn, Complex *Rf);
void orthogonalize(int n, int p, Complex *R, const Complex *B);

/* The library's vector kernels as the Lanczos stage calls them: x^H y of
 * two n-vectors, and y = y - c x. */
Complex dotc(int n, const Complex *x, const Complex *y);
void subtract(int n, Complex c, const Complex *x, Complex *y);

/* zcstkf's values of the n x n A (jobw "N", the Householder method), with
 * T from the two-stage reduction from order twoStageFrom on and from the
 * one-stage zcshtrd below it (0: the library's crossover); an order above
 * n is the benchmark's one-stage row. Returns zcstkf's INFO; the times of
 * the reduction and of the tridiagonal step into *reduceSeconds and
 * *tridiagonalSeconds. */
int takagiValues(int n, const Complex *A, int lda, double *sigma, int twoStageFrom,
                 double *reduceSeconds, double *tridiagonalSeconds);

}  // namespace kernels
}  // namespace zentrova

#endif
