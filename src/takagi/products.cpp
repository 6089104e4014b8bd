/* The tiled products of the Takagi vectors (products.h). A tile of
 * kProductTile = 128 columns and rows keeps the one-threaded BLAS near its
 * rate (the operands' packing, repeated for every tile, stays a few percent
 * of its flops) and gives a product of order 512 sixteen tiles to share
 * out: with tiles of 256 the coupling correction at n = 1024 (one block of
 * 516 values, half of them zero) took 22 ms on 4 threads against 15 ms for
 * the threaded BLAS's own calls. */
#include "takagi/products.h"

#include <cstddef>

#include "linalg/lapack.h"

namespace zentrova {

VectorsThreads::VectorsThreads()
    : count_(parallelThreads()), blas_(blasNeedsSerialCalls() ? 1 : count_)
{
}

namespace {

int tilesOf(int extent) { return (extent + kProductTile - 1) / kProductTile; }

/* The offset of rows r0 .. of op(X) and of columns c0 .. of op(X) in X. */
size_t rowsAt(char trans, int r0, int ld)
{
    return trans == 'N' ? static_cast<size_t>(r0) : static_cast<size_t>(ld) * r0;
}
size_t colsAt(char trans, int c0, int ld)
{
    return trans == 'N' ? static_cast<size_t>(ld) * c0 : static_cast<size_t>(c0);
}

template <class T, class Gemm>
void gemmTiled(char transa, char transb, int m, int n, const T *A, int lda, const T *B, int ldb,
               T *C, int ldc, int threads, Gemm gemm)
{
    if (m <= 0 || n <= 0)
        return;
    const int rowTiles = tilesOf(m);
    forEachTile(rowTiles * tilesOf(n), threads, [&](int t) {
        const int r0 = (t % rowTiles) * kProductTile, c0 = (t / rowTiles) * kProductTile;
        const int rows = std::min(kProductTile, m - r0), cols = std::min(kProductTile, n - c0);
        gemm(rows, cols, A + rowsAt(transa, r0, lda), B + colsAt(transb, c0, ldb),
             C + r0 + static_cast<size_t>(ldc) * c0);
    });
}

}  // namespace

void zgemmTiled(char transa, char transb, int m, int n, int k, const Complex *A, int lda,
                const Complex *B, int ldb, Complex *C, int ldc, int threads)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    gemmTiled(transa, transb, m, n, A, lda, B, ldb, C, ldc, threads,
              [&](int rows, int cols, const Complex *At, const Complex *Bt, Complex *Ct) {
                  ZGEMM(&transa, &transb, &rows, &cols, &k, &one, At, &lda, Bt, &ldb, &zero, Ct,
                        &ldc);
              });
}

void dgemmTiled(char transa, char transb, int m, int n, int k, const double *A, int lda,
                const double *B, int ldb, double *C, int ldc, int threads)
{
    const double one = 1.0, zero = 0.0;
    gemmTiled(transa, transb, m, n, A, lda, B, ldb, C, ldc, threads,
              [&](int rows, int cols, const double *At, const double *Bt, double *Ct) {
                  DGEMM(&transa, &transb, &rows, &cols, &k, &one, At, &lda, Bt, &ldb, &zero, Ct,
                        &ldc);
              });
}

void zherkTiled(int m, int n, const Complex *A, int lda, Complex *G, int ldg, int threads)
{
    if (n <= 0)
        return;
    const int tiles = tilesOf(n);
    /* Tile (i, j), i <= j, numbered column by column of the upper triangle. */
    forEachTile(tiles * (tiles + 1) / 2, threads, [&](int t) {
        int j = 0;
        while ((j + 1) * (j + 2) / 2 <= t)
            ++j;
        const int i = t - j * (j + 1) / 2;
        const int r0 = i * kProductTile, c0 = j * kProductTile;
        const int rows = std::min(kProductTile, n - r0), cols = std::min(kProductTile, n - c0);
        const Complex *Ai = A + static_cast<size_t>(lda) * r0,
                      *Aj = A + static_cast<size_t>(lda) * c0;
        Complex *Gij = G + r0 + static_cast<size_t>(ldg) * c0;
        if (i == j) {
            const double one = 1.0, zero = 0.0;
            ZHERK("U", "C", &cols, &m, &one, Aj, &lda, &zero, Gij, &ldg);
        } else {
            const Complex one{1.0, 0.0}, zero{0.0, 0.0};
            ZGEMM("C", "N", &rows, &cols, &m, &one, Ai, &lda, Aj, &lda, &zero, Gij, &ldg);
        }
    });
}

void ztrsmTiled(int m, int n, const Complex *R, int ldr, Complex *B, int ldb, int threads)
{
    if (m <= 0 || n <= 0)
        return;
    const Complex one{1.0, 0.0};
    forEachTile(tilesOf(m), threads, [&](int t) {
        const int r0 = t * kProductTile, rows = std::min(kProductTile, m - r0);
        ZTRSM("R", "U", "N", "N", &rows, &n, &one, R, &ldr, B + r0, &ldb);
    });
}

bool choleskyQr(int m, int n, Complex *X, int ldx, Complex *G, int threads)
{
    if (n == 0)
        return true;
    zherkTiled(m, n, X, ldx, G, n, threads);
    lapack_int info = 0;
    ZPOTRF("U", &n, G, &n, &info);
    if (info != 0)
        return false;
    ztrsmTiled(m, n, G, n, X, ldx, threads);
    return true;
}

}  // namespace zentrova
