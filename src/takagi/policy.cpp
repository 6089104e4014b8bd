/* The Takagi vectors' shared policy (policy.h). */
#include "takagi/policy.h"

#include <cmath>
#include <cstddef>

#include "linalg/machine.h"

namespace zentrova {

// Supplies the numeric rules and the small eigenproblem that the Takagi vector methods share.
// ritzEigen expands M with realForm and overwrites that H with eigenvectors; ritzColumns then
// reads H back through complexColumn, so it must follow a successful ritzEigen.
double nullTolerance(int n, double norm) { return kNullFactor * n * kEps * norm; }

double splitThreshold(double tnorm) { return kSplitFactor * kEps * tnorm; }

std::complex<double> phaseRoot(double re, double im)
{
    // Scaling by r before the root gives a unit result: 3 + 4i becomes 0.6 + 0.8i, whose root is
    // about 0.894 + 0.447i.
    const double r = std::hypot(re, im);
    if (r > 0.0)
        return std::sqrt(std::complex<double>(re / r, im / r));
    return std::complex<double>(1.0, 0.0);
}

void realForm(int k, const Complex *M, double *H)
{
    const size_t K = 2 * static_cast<size_t>(k);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) {
            const Complex m = M[i + static_cast<size_t>(k) * j];
            /* Rows and columns interleaved: x_i, y_i at 2i, 2i+1. */
            const size_t xi = 2 * static_cast<size_t>(i), xj = 2 * static_cast<size_t>(j);
            double *col = H + K * xj;
            // For i == j the next write lands just below the diagonal, which the solvers, called
            // with "U", ignore.
            col[xi] = m.re;
            col[xi + 1] = m.im;
            col += K;
            col[xi] = m.im;
            col[xi + 1] = -m.re;
        }
}

/* DSYEV's least workspace: 3 per row of the real form. */
long long ritzWork(int k, RitzSolver solver)
{
    const int K = 2 * k;
    // For k = 2, K = 4: 57 doubles by divide and conquer, 12 by QR.
    return solver == kRitzDivideAndConquer ? syevdWork(K) : 3LL * K;
}

long long ritzIwork(int k, RitzSolver solver)
{
    return solver == kRitzDivideAndConquer ? syevdIwork(2 * k) : 0;
}

bool ritzEigen(int k, const Complex *M, RitzSolver solver, double *H, double *ev, double *work,
               lapack_int *iwork)
{
    // M is not read after this, so the caller may reuse its storage.
    realForm(k, M, H);
    const int K = 2 * k;
    const lapack_int lwork = static_cast<lapack_int>(ritzWork(k, solver));
    lapack_int info = 0;
    if (solver == kRitzDivideAndConquer) {
        const lapack_int liwork = static_cast<lapack_int>(ritzIwork(k, solver));
        DSYEVD("V", "U", &K, H, &K, ev, work, &lwork, iwork, &liwork, &info);
    } else {
        DSYEV("V", "U", &K, H, &K, ev, work, &lwork, &info);
    }
    return info == 0;
}

void complexColumn(int n, const double *Y, int c, Complex *v)
{
    const double *col = Y + 2 * static_cast<size_t>(n) * c;
    for (int i = 0; i < n; ++i)
        v[i] = Complex{col[2 * static_cast<size_t>(i)], col[2 * static_cast<size_t>(i) + 1]};
}

// With k = 3, columns 5, 4, 3 hold the +s vectors; kept above k would reach those of -s.
void ritzColumns(int k, const double *H, int kept, Complex *Z)
{
    /* Eigenvalues ascending: the largest last. */
    for (int j = 0; j < kept; ++j)
        complexColumn(k, H, 2 * k - 1 - j, Z + static_cast<size_t>(k) * j);
}

}  // namespace zentrova
