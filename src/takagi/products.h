/* The threads of a Takagi vectors computation (svd_vectors.cpp, vectors.cpp)
 * and its matrix products, the same bits on any number of threads.
 *
 * A threaded BLAS cuts each call by its number of threads, and with the cut
 * the blocks its kernels see and the order of their sums change. Measured
 * with Debian's threaded OpenBLAS (0.3.21), 2, 4 and 8 threads gave other
 * bits than one, and 4 other bits than 2, in ZGEMM, DGEMM, ZHERK, ZTRSM,
 * ZPOTRF, ZGEMV ('N'), DSYEV, DSYEVD and DBDSDC (ZGEMV 'C' and ZDOTC gave
 * the same); zcttkf's V differed in 113 of 1500 columns on 2 threads for a
 * random T and in 1487 for a = 1, b = 1. So a vectors computation holds a
 * VectorsThreads for its whole length: the BLAS runs on one thread, and the
 * computation spreads its work over the library's own threads itself, its
 * large products cut into tiles of the result whose bounds depend on the
 * shapes alone, each tile one call of the one-threaded BLAS. Every entry of
 * a result then comes from the same call on any number of threads.
 *
 * The BLAS's setting is one for the process (linalg/blas_threads.h): while
 * another thread is inside the library, the limit to one thread does not
 * take effect, and a threaded BLAS then gives the bits of its own number of
 * threads. */
#ifndef ZENTROVA_TAKAGI_PRODUCTS_H
#define ZENTROVA_TAKAGI_PRODUCTS_H

#include <algorithm>
#include <atomic>

#include <zentrova/complex.h>

#include "linalg/blas_threads.h"
#include "linalg/parallel.h"

namespace zentrova {

/* For its lifetime the BLAS runs on one thread; count() is the number of
 * threads the library's own kernels may use (parallelThreads() when it was
 * made, which follows the BLAS's number before the limit), blas() the
 * number of them that may call the BLAS at once (1 with a BLAS that must
 * not be entered twice at once). */
class VectorsThreads {
public:
    VectorsThreads();
    int count() const { return count_; }
    int blas() const { return blas_; }

private:
    int count_;
    int blas_;
    BlasThreadLimit serial_{1}; /* after count_: parallelThreads() read first */
};

/* Runs f(i) for the tiles i = 0 .. tiles-1 on min(threads, tiles) parts
 * (parallelRun), each part taking the next tile not yet taken: which thread
 * runs a tile changes from run to run, what the tile computes does not.
 * f must not throw. */
template <class F>
void forEachTile(int tiles, int threads, const F &f)
{
    struct Run {
        const F *f;
        int tiles;
        std::atomic<int> next{0};
    };
    if (tiles <= 0)
        return;
    Run run{&f, tiles};
    parallelRun(
        std::max(1, std::min(std::min(threads, tiles), kParallelMax)),
        [](int, void *context) {
            Run &r = *static_cast<Run *>(context);
            for (int i = r.next.fetch_add(1); i < r.tiles; i = r.next.fetch_add(1))
                (*r.f)(i);
        },
        &run);
}

/* C = op(A) op(B), C m x n, op(A) m x k, op(B) k x n (trans 'N', 'T' or
 * 'C', as ZGEMM and DGEMM), by tiles of kProductTile x kProductTile of C
 * on `threads` threads (VectorsThreads::blas()). */
const int kProductTile = 128;
void zgemmTiled(char transa, char transb, int m, int n, int k, const Complex *A, int lda,
                const Complex *B, int ldb, Complex *C, int ldc, int threads);
void dgemmTiled(char transa, char transb, int m, int n, int k, const double *A, int lda,
                const double *B, int ldb, double *C, int ldc, int threads);

/* The upper triangle of G = A^H A (A m x n, G n x n), as ZHERK('U', 'C')
 * gives it, by tiles of G: ZHERK on those of the diagonal, ZGEMM above. */
void zherkTiled(int m, int n, const Complex *A, int lda, Complex *G, int ldg, int threads);

/* B := B R^-1 for the upper triangular n x n R (B m x n), as
 * ZTRSM('R', 'U', 'N', 'N'), by tiles of kProductTile rows of B. */
void ztrsmTiled(int m, int n, const Complex *R, int ldr, Complex *B, int ldb, int threads);

/* X := X R^-1 with G = X^H X = R^H R (X m x n, G n x n scratch, R real
 * positive on its diagonal): the Cholesky QR of columns that are
 * orthonormal up to small overlaps, as accurate as a Householder QR there
 * (its error grows with cond(X)^2 = 1 + O(overlaps)) at about half the
 * work, all of it in level-3 kernels. False when G is not numerically
 * positive definite. */
bool choleskyQr(int m, int n, Complex *X, int ldx, Complex *G, int threads);

}  // namespace zentrova

#endif
