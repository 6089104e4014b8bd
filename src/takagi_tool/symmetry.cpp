/* Symmetry measures and --symmetrize of ZentrovaTakagi (symmetry.h). */
#include "takagi_tool/symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <zentrova/takagi.h>

namespace zentrova {

namespace {

// The larger part rather than the modulus: 3 - 4i measures 4, not 5.
double maxPart(Complex z) { return std::fmax(std::fabs(z.re), std::fabs(z.im)); }

/* x against its mirror y: both measures into *a, the position (i, j)
 * recorded where x - y is the worst so far. */
void measure(Complex x, Complex y, size_t i, size_t j, Asymmetry *a)
{
    a->largest = std::fmax(a->largest, maxPart(x));
    // Subtracting conj(y) adds the imaginary parts. For x = 1 + 2i and y = 1 - 2i this is 0 while
    // d below is 4; on the diagonal, where y = x, it is 2 |Im x|, so a Hermitian matrix needs a
    // real diagonal.
    a->adjoint = std::fmax(a->adjoint, maxPart(Complex{x.re - y.re, x.im + y.im}));
    const double d = maxPart(Complex{x.re - y.re, x.im - y.im});
    if (d > a->worst) {
        a->worst = d;
        // A pair seen from either side gives the same d, so ordering the indices names the
        // lower-triangle position whichever side came first.
        a->i = std::max(i, j);
        a->j = std::min(i, j);
    }
}

Complex half(Complex z) { return Complex{0.5 * z.re, 0.5 * z.im}; }

}  // namespace

Asymmetry asymmetry(const MarketMatrix &m)
{
    const size_t n = static_cast<size_t>(m.n);
    Asymmetry a;
    // Every ordered pair is visited, so taking only x into the largest entry still covers both
    // triangles.
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            measure(m.A[i + n * j], m.A[j + n * i], i, j, &a);
    return a;
}

Asymmetry asymmetry(const MarketSparse &m)
{
    Asymmetry a;
    for (int j = 0; j < m.n; ++j)
        for (long long q = m.colptr[j]; q < m.colptr[j + 1]; ++q) {
            const int i = m.rowind[q];
            const Complex x = m.values[q];
            // Stays so for a diagonal entry or a symmetric file: the difference is 0, and only the
            // largest entry and the Hermitian measure can grow.
            Complex y = x;
            if (!m.symmetric && i != j) {
                /* A(j, i): row j of column i, rows ascending. */
                const int *first = m.rowind.data() + m.colptr[i];
                const int *last = m.rowind.data() + m.colptr[i + 1];
                // The binary search relies on ascending rows. An entry without a mirror is met
                // only from its own side, which is enough since y is then 0.
                const int *at = std::lower_bound(first, last, j);
                y = at != last && *at == j ? m.values[at - m.rowind.data()] : Complex{0.0, 0.0};
            }
            measure(x, y, static_cast<size_t>(i), static_cast<size_t>(j), &a);
        }
    return a;
}

bool hermitianWithin(int n, const Asymmetry &a)
{
    // A real symmetric matrix passes this too, so the answer tells something only after the
    // symmetry check has failed.
    return a.adjoint <= zcstkfSymmetryTolerance(n, a.largest);
}

std::string hermitianMessage(int n, const Asymmetry &a)
{
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "the matrix is Hermitian (A = A^H within the tolerance: max|A(i,j) - "
                  "conj(A(j,i))| = %.3g, at most 2 n eps max|A| = %.3g), not complex symmetric: "
                  "the Takagi factorization needs A = A^T; for a Hermitian matrix use an "
                  "eigendecomposition A = V diag(lambda) V^H (a Hermitian eigensolver); only if "
                  "the symmetric part (A + A^T)/2, for a Hermitian A its real part, is really "
                  "meant, --symmetrize factors it",
                  a.adjoint, zcstkfSymmetryTolerance(n, a.largest));
    return buf;
}

void symmetrize(MarketMatrix *m)
{
    const size_t n = static_cast<size_t>(m->n);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = j + 1; i < n; ++i) {
            Complex &x = m->A[i + n * j], &y = m->A[j + n * i];
            // Both halves are copied before x, a reference into the matrix, is overwritten.
            const Complex hx = half(x), hy = half(y);
            x = Complex{hx.re + hy.re, hx.im + hy.im};
            y = x;
        }
}

void symmetrize(MarketSparse *m)
{
    if (m->symmetric)
        return;
    /* Each entry, halved off the diagonal, at its lower-triangle position;
     * a position and its mirror (each given once by the file) then sum. */
    struct Entry {
        int i, j;
        Complex z;
    };
    std::vector<Entry> e;
    e.reserve(m->values.size());
    for (int j = 0; j < m->n; ++j)
        for (long long q = m->colptr[j]; q < m->colptr[j + 1]; ++q) {
            const int i = m->rowind[q];
            // A(2,0) = 4 and A(0,2) = 2 become 2 and 1, both at (2,0), and sum to 3; without the
            // mirror the result is 2.
            e.push_back(
                Entry{std::max(i, j), std::min(i, j), i == j ? m->values[q] : half(m->values[q])});
        }
    // Puts a position's two halves side by side for the merge below, and leaves rows ascending
    // within each column.
    std::sort(e.begin(), e.end(),
              [](const Entry &x, const Entry &y) { return x.j != y.j ? x.j < y.j : x.i < y.i; });
    std::vector<int> rowind;
    std::vector<Complex> values;
    std::vector<long long> colptr(static_cast<size_t>(m->n) + 1, 0);
    for (size_t q = 0; q < e.size(); ++q) {
        if (q > 0 && e[q].i == e[q - 1].i && e[q].j == e[q - 1].j) {
            values.back() = Complex{values.back().re + e[q].z.re, values.back().im + e[q].z.im};
            continue;
        }
        rowind.push_back(e[q].i);
        values.push_back(e[q].z);
        // Counts are kept one place up, so the running sum turns them into column starts: counts
        // 2, 0, 1 give 0, 2, 2, 3.
        ++colptr[static_cast<size_t>(e[q].j) + 1];
    }
    for (int j = 0; j < m->n; ++j)
        colptr[static_cast<size_t>(j) + 1] += colptr[static_cast<size_t>(j)];
    m->colptr = std::move(colptr);
    m->rowind = std::move(rowind);
    m->values = std::move(values);
    // Must change together with the arrays: with the flag unset, asymmetry() would take the absent
    // upper triangle for zeros.
    m->symmetric = true;
}

}  // namespace zentrova
