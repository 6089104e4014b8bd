"""zentrova: unitary tridiagonalization and Takagi factorization of complex
symmetric matrices (A = A^T, not Hermitian), for NumPy arrays.

    tridiagonalize(A)  A = U T U^T, U = Q P unitary, T complex symmetric
                       tridiagonal with a real nonnegative off-diagonal
    takagi(A)          A = W diag(sigma) W^T, W unitary, sigma descending:
                       the symmetric singular value decomposition

Both take any square array-like of complex or real numbers and return NumPy
arrays in Fortran order; both release the GIL while they compute.
"""

from . import _zentrova
from ._functions import Tridiagonal, takagi, tridiagonalize

__version__ = _zentrova.version()
__all__ = ["Tridiagonal", "takagi", "tridiagonalize", "__version__"]
