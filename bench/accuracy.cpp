/*
 * Measures how far computed reductions are from exact ones: each public function forms products
 * with ZGEMM, subtracts the expected identity, tridiagonal or bidiagonal matrix in place, and
 * scales the Frobenius norm of what is left. Matrices are column-major with leading dimension n.
 * The three arrays of one Work object are reused from step to step, so the order of the products
 * matters: a ratio must be taken before its array is overwritten.
 */
#include "accuracy.h"

#include <cstdlib>

#include "common/kernels.h"

using namespace zentrova;

namespace {

const Complex kOne{1.0, 0.0};
const Complex kZero{0.0, 0.0};
const double kEps = 0x1p-53; /* the library's machine epsilon, DLAMCH("Epsilon") */

/* Three n x n work arrays, released together. */
struct Work {
    Complex *u = nullptr, *w = nullptr, *g = nullptr;
    explicit Work(int n) : u(square(n)), w(square(n)), g(square(n)) {}
    ~Work()
    {
        std::free(u);
        std::free(w);
        std::free(g);
    }
    static Complex *square(int n)
    {
        return static_cast<Complex *>(
            std::malloc(sizeof(Complex) * static_cast<size_t>(n) * static_cast<size_t>(n)));
    }
    bool ok() const { return u != nullptr && w != nullptr && g != nullptr; }
};

double frob(int n, const Complex *X) { return kernels::normF(n, n, X, n); }

/* G = X^H Y (tx = "C") or X Y^H (ty = "C"), all n x n. */
void gemm(int n, const char *tx, const Complex *X, const char *ty, const Complex *Y, Complex *G)
{
    // With a zero beta ZGEMM does not read G, so the uninitialized arrays of Work can be passed. G
    // must not overlap X or Y.
    kernels::gemm(tx, ty, n, n, n, kOne, X, n, Y, n, kZero, G, n);
}

void subtractIdentity(int n, Complex *G)
{
    // The index is formed in size_t: for n = 50000 the last one is 2499999999, beyond a 32-bit
    // int.
    for (int i = 0; i < n; ++i)
        G[i + static_cast<size_t>(i) * n].re -= 1.0;
}

}  // namespace

void zcstrdAccuracy(int n, const Complex *A, const Complex *a, const double *b, const Complex *Q,
                    const Complex *P, double *orth, double *fact)
{
    *orth = *fact = -1.0;
    Work ws(n);
    if (!ws.ok())
        return;
    const double eps = kEps;
    const size_t nn = static_cast<size_t>(n) * n;

    gemm(n, "N", Q, "N", P, ws.u);       /* U = Q P */
    gemm(n, "C", ws.u, "N", ws.u, ws.g); /* U^H U */
    subtractIdentity(n, ws.g);
    *orth = frob(n, ws.g) / (n * eps);

    for (size_t i = 0; i < nn; ++i) /* w = conj(U) */
        ws.w[i] = Complex{ws.u[i].re, -ws.u[i].im};
    gemm(n, "N", A, "N", ws.w, ws.g);    /* A conj(U) */
    // The result overwrites conj(U), which is no longer needed once g holds A conj(U).
    gemm(n, "C", ws.u, "N", ws.g, ws.w); /* U^H A conj(U) */
    for (int i = 0; i < n; ++i) {
        Complex &t = ws.w[i + static_cast<size_t>(i) * n];
        t.re -= a[i].re;
        t.im -= a[i].im;
        // b has n - 1 real entries, so the last column has no partner, and imaginary parts off the
        // diagonal stay in the residual.
        if (i + 1 < n) {
            ws.w[i + 1 + static_cast<size_t>(i) * n].re -= b[i];
            ws.w[i + static_cast<size_t>(i + 1) * n].re -= b[i];
        }
    }
    *fact = frob(n, ws.w) / (n * frob(n, A) * eps);
}

void brdAccuracy(int n, const Complex *A, const double *d, const double *e, const Complex *Q,
                 const Complex *PH, double *orthQ, double *orthP, double *fact)
{
    *orthQ = *orthP = *fact = -1.0;
    Work ws(n);
    if (!ws.ok())
        return;
    const double eps = kEps;

    gemm(n, "C", Q, "N", Q, ws.g); /* Q^H Q */
    subtractIdentity(n, ws.g);
    *orthQ = frob(n, ws.g) / (n * eps);
    gemm(n, "N", PH, "C", PH, ws.g); /* P^H P = PH PH^H */
    subtractIdentity(n, ws.g);
    *orthP = frob(n, ws.g) / (n * eps);

    gemm(n, "N", A, "C", PH, ws.w);   /* A P */
    gemm(n, "C", Q, "N", ws.w, ws.u); /* Q^H A P */
    // Only the two diagonals of B are subtracted, so whatever lies elsewhere, below the diagonal
    // too, counts as error.
    for (int i = 0; i < n; ++i) {
        ws.u[i + static_cast<size_t>(i) * n].re -= d[i];
        if (i + 1 < n)
            ws.u[i + static_cast<size_t>(i + 1) * n].re -= e[i];
    }
    *fact = frob(n, ws.u) / (n * frob(n, A) * eps);
}
