/* Families of complex symmetric test matrices with structure, for the
 * accuracy sweep and the hard-matrix tests. Every generator is deterministic
 * in (n, seed), draws from a std::mt19937_64 of its own (never from the
 * system's generator) and returns the n x n matrix column-major, both
 * triangles filled, exactly symmetric (A(i,j) and A(j,i) are the same
 * double pair).
 *
 * Prescribed singular values: A = W diag(sigma) W^T with W a random unitary
 * matrix (QR of a complex Gaussian matrix), symmetrized after the product.
 * Its Takagi values, and so its singular values, are sigma up to the
 * rounding of the product (about n eps max sigma). */
#ifndef ZENTROVA_BENCH_FAMILIES_H
#define ZENTROVA_BENCH_FAMILIES_H

#include <string>
#include <vector>

#include <zentrova/complex.h>

namespace families {

using Matrix = std::vector<Complex>;

enum class Kind {
    Random,    /* entries uniform in (-1, 1), real and imaginary parts */
    Diagonal,  /* random complex diagonal */
    Graded,    /* real diagonal 1 .. 1e-12, geometric */
    RankHalf,  /* X X^T, X n x n/2 random complex */
    Dominant,  /* prescribed: sigma_1 = 1, the other n-1 equal to 1e-12 */
    Geometric, /* prescribed: sigma_i = 2^-(i-1) */
    Clusters,  /* prescribed: four values, each with multiplicity n/4 */
    NullSpace, /* prescribed: n/2 random values in (0.1, 1], n/2 exact zeros */
    Repeated,  /* prescribed: ten random values, each twice, the rest zero */
    Hankel,    /* H(i,j) = c(i+j), c a sum of 12 damped complex exponentials */
    Laplace2D, /* 2D five-point Laplacian, complex-scaled (absorbing) boundary */
    Unitary,   /* prescribed: W W^T, all n values equal to 1 (a symmetric unitary matrix) */
};

/* All kinds, in the order above, and their short names. */
std::vector<Kind> allKinds();
std::string kindName(Kind kind);
/* The kind of a short name; false when there is none. */
bool kindFromName(const std::string &name, Kind *kind);

/* The matrix of a kind. */
Matrix make(Kind kind, int n, unsigned long long seed);

/* A = W diag(sigma) W^T for a random unitary W of order sigma.size(). */
Matrix withSingularValues(const std::vector<double> &sigma, unsigned long long seed);

/* The prescribed singular values of a kind in descending order, or an empty
 * vector when the kind does not prescribe them. */
std::vector<double> prescribed(Kind kind, int n, unsigned long long seed);

}  // namespace families

#endif
