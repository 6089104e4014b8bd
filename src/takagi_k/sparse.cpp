/*
 * Checks a complex symmetric matrix in compressed columns and applies it to blocks of vectors for
 * the Takagi iteration. The checks run from the cheapest to the dearest, and the later ones index
 * memory by what the earlier ones have established. When both triangles are stored, symmetry is
 * tested by building a sorted, merged copy and comparing it with its transpose. The product then
 * works on the caller's arrays, which are borrowed and must stay unchanged until the iteration
 * returns.
 */
#include "takagi_k/sparse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>

#include <zentrova/zcstkk.h>

#include "linalg/call.h"
#include "linalg/memory.h"
#include "takagi/zcstkf.h"
#include "takagi_k/takagi_k.h"

namespace zentrova {

namespace {

double maxPart(Complex z) { return std::fmax(std::fabs(z.re), std::fabs(z.im)); }

/* A matrix in compressed columns with its rows sorted in each column and
 * repeated positions summed: the form in which A and A^T are compared. */
struct Canonical {
    long long *ptr = nullptr; /* n + 1 */
    int *row = nullptr;
    Complex *val = nullptr;
    Canonical() = default;
    // Copying is disabled because the destructor frees the arrays, and two copies would free them
    // twice.
    Canonical(const Canonical &) = delete;
    Canonical &operator=(const Canonical &) = delete;
    ~Canonical()
    {
        memFree(ptr);
        memFree(row);
        memFree(val);
    }
    // False when one of the arrays could not be obtained; the destructor releases the others. At
    // least one element is requested, so that a matrix without entries does not depend on what an
    // allocation of size zero returns.
    bool obtain(int n, long long nnz)
    {
        ptr = memAllocArray<long long>(static_cast<long long>(n) + 1);
        row = memAllocArray<int>(std::max(nnz, 1LL));
        val = memAllocArray<Complex>(std::max(nnz, 1LL));
        return ptr != nullptr && row != nullptr && val != nullptr;
    }
};

/* out = the transpose of (ptr, row, val) by counting: the columns of the
 * transpose receive their rows in increasing order, sorted as a side
 * effect; repeated positions stay repeated. */
void transpose(int n, const long long *ptr, const int *row, const Complex *val, Canonical *out)
{
    // Counts go one place up, so that the running sum turns them into column starts. With ptr =
    // {0, 2, 3} and rows {1, 0, 1} the counts are {0, 1, 2} and the starts {0, 1, 3}. The rows
    // must already be known to lie in 0 .. n-1, since they index this array.
    std::fill(out->ptr, out->ptr + n + 1, 0LL);
    for (long long q = 0; q < ptr[n]; ++q)
        ++out->ptr[row[q] + 1];
    for (int i = 0; i < n; ++i)
        out->ptr[i + 1] += out->ptr[i];
    for (int j = 0; j < n; ++j)
        for (long long q = ptr[j]; q < ptr[j + 1]; ++q) {
            // The start of a column doubles as its write position and ends at the start of the
            // next column; in the example above the array is then {1, 3, 3}.
            const long long at = out->ptr[row[q]]++;
            out->row[at] = j;
            out->val[at] = val[q];
        }
    // Shifting up by one restores the starts, {0, 1, 3} in the example. It runs from the top
    // because each step reads the element below before that one is overwritten.
    for (int i = n; i > 0; --i)
        out->ptr[i] = out->ptr[i - 1];
    out->ptr[0] = 0;
}

/* Repeated positions of a matrix with sorted columns summed, in place. */
void merge(int n, Canonical *a)
{
    long long to = 0;
    // Carried from column to column, because the old start of a column is replaced by its new one.
    // Writing never overtakes reading, since `to` does not exceed `from`.
    long long from = 0;
    for (int j = 0; j < n; ++j) {
        const long long end = a->ptr[j + 1];
        a->ptr[j] = to;
        while (from < end) {
            Complex sum = a->val[from];
            const int r = a->row[from];
            while (++from < end && a->row[from] == r) {
                sum.re += a->val[from].re;
                sum.im += a->val[from].im;
            }
            a->row[to] = r;
            a->val[to] = sum;
            ++to;
        }
    }
    a->ptr[n] = to;
}

/* Whether A (compressed columns, both triangles) equals A^T within
 * zcstkf's tolerance: 0, 1 (no storage) or -6. */
int checkSymmetric(int n, const long long *colptr, const int *rowind, const Complex *values)
{
    const long long nnz = colptr[n];
    Canonical at, a;
    if (!at.obtain(n, nnz) || !a.obtain(n, nnz))
        return 1;
    /* Transposing twice sorts the rows of each column; merging then sums
     * repeated positions. */
    transpose(n, colptr, rowind, values, &at);
    transpose(n, at.ptr, at.row, at.val, &a);
    merge(n, &a);
    // The storage of `at` is reused: merging can only shrink the matrix, so its nnz places
    // suffice.
    transpose(n, a.ptr, a.row, a.val, &at);
    double largest = 0.0;
    for (long long q = 0; q < a.ptr[n]; ++q)
        largest = std::fmax(largest, maxPart(a.val[q]));
    const double tolerance = zcstkfSymmetryTolerance(n, largest);
    for (int j = 0; j < n; ++j) {
        long long x = a.ptr[j], y = at.ptr[j];
        const long long xe = a.ptr[j + 1], ye = at.ptr[j + 1];
        // Walks both sorted columns together. A position present in one of them is compared with
        // zero: for rows {0, 2} against {0, 1}, row 0 is subtracted, then rows 1 and 2 stand
        // alone. An entry without its mirror therefore passes if it is within the tolerance.
        while (x < xe || y < ye) {
            Complex d{0.0, 0.0};
            if (y >= ye || (x < xe && a.row[x] < at.row[y])) {
                d = a.val[x++];
            } else if (x >= xe || at.row[y] < a.row[x]) {
                d = at.val[y++];
            } else {
                d = Complex{a.val[x].re - at.val[y].re, a.val[x].im - at.val[y].im};
                ++x;
                ++y;
            }
            if (!(maxPart(d) <= tolerance))
                return -6;
        }
    }
    return 0;
}

}  // namespace

int sparseCheck(int n, const char *uplo, const long long *colptr, const int *rowind,
                const Complex *values, SparseProduct *product)
{
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(*uplo)));
    if (u != 'L' && u != 'U' && u != 'A')
        return -3;
    if (colptr[0] != 0)
        return -4;
    // Must precede the loops over the entries: with a start of 0 and no decrease, the ranges they
    // read are consecutive and end at colptr[n].
    for (int j = 0; j < n; ++j)
        if (colptr[j + 1] < colptr[j])
            return -4;
    for (int j = 0; j < n; ++j)
        for (long long q = colptr[j]; q < colptr[j + 1]; ++q) {
            const int i = rowind[q];
            // The diagonal is accepted for either triangle; an entry on the wrong side is an error
            // and is not ignored.
            if (i < 0 || i >= n || (u == 'L' && i < j) || (u == 'U' && i > j))
                return -5;
        }
    for (long long q = 0; q < colptr[n]; ++q)
        if (!std::isfinite(values[q].re) || !std::isfinite(values[q].im))
            return -6;
    // Comes last because the transposition indexes by the row numbers checked above. With one
    // triangle stored there is nothing to compare.
    if (u == 'A') {
        const int info = checkSymmetric(n, colptr, rowind, values);
        if (info != 0)
            return info;
    }
    *product = SparseProduct{n, u != 'A', colptr, rowind, values};
    return 0;
}

int sparseApply(void *user, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    const auto *a = static_cast<const SparseProduct *>(user);
    for (int t = 0; t < p; ++t) {
        const Complex *x = X + static_cast<size_t>(ldx) * t;
        Complex *y = Y + static_cast<size_t>(ldy) * t;
        // Y is cleared and then accumulated while X is still being read, so the two blocks must
        // not overlap.
        std::fill(y, y + n, Complex{0.0, 0.0});
        for (int j = 0; j < n; ++j)
            for (long long q = a->colptr[j]; q < a->colptr[j + 1]; ++q) {
                const int i = a->rowind[q];
                const Complex v = a->values[q];
                y[i].re += v.re * x[j].re - v.im * x[j].im;
                y[i].im += v.re * x[j].im + v.im * x[j].re;
                // The mirrored entry uses the same value, not its conjugate, since the matrix is
                // symmetric and not Hermitian. With a_10 = 2 stored and x = (3, 5), y_1 gains 6
                // and y_0 gains 10. The diagonal is left out, or it would count twice.
                if (a->oneTriangle && i != j) {
                    y[j].re += v.re * x[i].re - v.im * x[i].im;
                    y[j].im += v.re * x[i].im + v.im * x[i].re;
                }
            }
    }
    return 0;
}

}  // namespace zentrova

extern "C" void zcstkkSparse(const int *n, const int *k, const char *uplo, const long long *colptr,
                             const int *rowind, const Complex *values, const ZcstkkOptions *options,
                             double *sigma, Complex *W, const int *ldw, double *residual,
                             ZcstkkStats *stats, int *info)
{
    using namespace zentrova;
    const CallScope call;
    *info = zcstkkCheckSizes(*n, *k);
    SparseProduct product;
    if (*info == 0) {
        const QuietFailures quiet;
        *info = sparseCheck(*n, uplo, colptr, rowind, values, &product);
    }
    KkSettings settings;
    // The options and ldw are arguments 7 and 10 here. The renumbering wraps the options check
    // alone, so the -5 that sparseCheck returns for rowind is not changed into -7.
    if (*info == 0)
        *info = zcstkkRenumber(zcstkkCheckOptions(*n, *k, options, *ldw, &settings), 7, 10);
    if (*info != 0)
        return;
    *info = zcstkkRun(*n, *k, sparseApply, &product, settings, sigma, W, *ldw, residual, stats);
}
