"""zentrova: unitary tridiagonalization and Takagi factorization of complex
symmetric matrices (A = A^T, not Hermitian), for NumPy arrays.

    tridiagonalize(A)  A = U T U^T, U = Q P unitary, T complex symmetric
                       tridiagonal with a real nonnegative off-diagonal
    takagi(A)          A = W diag(sigma) W^T, W unitary, sigma descending:
                       the symmetric singular value decomposition
    takagi_k(A, k)     the k largest pairs of a dense or sparse matrix or an
                       operator (its product only), A conj(w_j) = sigma_j w_j
    hankel_takagi(c, k)  the same for the Hankel matrix H[i, j] = c[i + j]
                       of a signal's samples, by FFT products

tridiagonalize and takagi take any square array-like of complex or real
numbers; takagi_k also a SciPy sparse matrix or a LinearOperator. All return
NumPy arrays in Fortran order and release the GIL while they compute.
"""

from . import _zentrova
from ._functions import (
    TakagiNoConvergence,
    Tridiagonal,
    hankel_takagi,
    takagi,
    takagi_k,
    tridiagonalize,
)

__version__ = _zentrova.version()
__all__ = [
    "TakagiNoConvergence",
    "Tridiagonal",
    "hankel_takagi",
    "takagi",
    "takagi_k",
    "tridiagonalize",
    "__version__",
]
