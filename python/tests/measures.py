"""The measures of the Python tests: scale-free ratios, each with its one
threshold, the same as the C++ suite's (tests/support/measures.h). A ratio
is O(1) for a correct computation and orders of magnitude above its
threshold for a wrong one. n is the order of the problem, eps = 2**-53.

  unitary_ratio    max |U^H U - I| / (n eps)                   <= UNITARY
                   a factor unitary to working precision (full policy);
  rounding_ratio   ||A - X D X^T||_F / (n eps ||A||_F)         <= UNITARY
                   a factorization of A whose factors are unitary to
                   working precision;
  semi_orth_ratio  max |U^H U - I| / sqrt(eps)                 <= SEMI_ORTH
                   a basis kept semi-orthogonal (partial policy);
  residual_ratio   ||U^H A conj(U) - T||_F /
                   ((||U^H U - I||_F + n eps) ||A||_F)         <= RESIDUAL
                   the projection of A on a semi-orthogonal basis against
                   what its loss of orthogonality and rounding allow;
  values_ratio     max_i |s_i - sigma_i(A)| / (n eps sigma_1(A)) <= VALUES
                   values against numpy.linalg.svd's (Weyl's bound with room
                   for both computations' rounding); k < n values s are
                   taken as the k largest;
  pair_ratio       max_j ||A conj(w_j) - s_j w_j|| /
                   ((tol + n eps) s_1)                         <= PAIRS
                   Takagi pairs converged to the tolerance tol, with the
                   rounding of the product that measures them.
"""

import numpy as np

EPS = 2.0**-53
UNITARY = 30.0
SEMI_ORTH = 10.0
RESIDUAL = 4.0
VALUES = 10.0
PAIRS = 1.0


def _gram_error(U):
    return U.conj().T @ U - np.eye(U.shape[1])


def unitary_ratio(U):
    return np.abs(_gram_error(U)).max() / (U.shape[0] * EPS)


def rounding_ratio(A, X, D):
    n = A.shape[0]
    return np.linalg.norm(A - X @ D @ X.T) / (n * EPS * np.linalg.norm(A))


def semi_orth_ratio(U):
    return np.abs(_gram_error(U)).max() / np.sqrt(EPS)


def residual_ratio(A, U, T):
    n = A.shape[0]
    loss = np.linalg.norm(_gram_error(U)) + n * EPS
    return np.linalg.norm(U.conj().T @ A @ U.conj() - T) / (loss * np.linalg.norm(A))


def values_ratio(A, s):
    s = np.asarray(s)
    reference = np.linalg.svd(A, compute_uv=False)[: s.shape[0]]
    return np.abs(s - reference).max() / (A.shape[0] * EPS * reference[0])


def pair_ratio(A_conj_W, W, s, tol):
    """A_conj_W = A conj(W), the product of the pairs (s_j, w_j) to check."""
    n = W.shape[0]
    residuals = np.linalg.norm(A_conj_W - W * s, axis=0)
    return residuals.max() / ((tol + n * EPS) * s[0])


def symmetric(n, seed, kind="random"):
    """An exactly symmetric complex n x n test matrix (Fortran order):
      random    X + X^T, X complex Gaussian;
      low_rank  rank n/4 (a null space of dimension 3n/4);
      repeated  X diag(d) X^T with X unitary and every value twice;
      graded    entries scaled by 2**-(i+j)/4 over rows and columns."""
    rng = np.random.default_rng(seed)

    def gaussian(rows, cols):
        return rng.standard_normal((rows, cols)) + 1j * rng.standard_normal((rows, cols))

    if kind == "random":
        X = gaussian(n, n)
        A = X + X.T
    elif kind == "low_rank":
        X = gaussian(n, max(1, n // 4))
        A = X @ X.T
    elif kind == "repeated":
        X = np.linalg.qr(gaussian(n, n))[0]
        d = np.repeat(np.arange(1, (n + 1) // 2 + 1, dtype=float), 2)[:n]
        A = (X * d) @ X.T
    elif kind == "graded":
        X = gaussian(n, n)
        g = 2.0 ** (-np.arange(n) / 4.0)
        A = (X + X.T) * np.outer(g, g)
    else:
        raise ValueError(kind)
    # Exactly symmetric: the lower triangle mirrored.
    A = np.tril(A) + np.tril(A, -1).T
    return np.asfortranarray(A)
