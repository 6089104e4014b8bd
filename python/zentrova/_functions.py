"""The functions of zentrova: argument handling around the extension."""

import numpy as np

from . import _zentrova

_POLICIES = {"partial": _zentrova.PARTIAL, "full": _zentrova.FULL}
_KERNELS = {"blocked": _zentrova.BLOCKED, "unblocked": _zentrova.UNBLOCKED}
# A seed given as one integer covers the 47 bits of LAPACK's generator
# seed: four 12-bit numbers, the last odd.
_SEED_BITS = 47


class Tridiagonal:
    """The result of :func:`tridiagonalize`: A = U T U^T with U = Q P.

    Attributes
    ----------
    a : ndarray, complex128, shape (n,)
        The diagonal of T.
    b : ndarray, float64, shape (n-1,)
        The off-diagonal of T, real and nonnegative.
    Q, P : ndarray, complex128, shape (n, n), Fortran order
        The block Lanczos basis and the Lanczos vectors.
    stats : dict
        The work counters of the reduction (steps, reorthogonalization
        passes, fresh directions started; ``order`` is n unless the
        recurrence ended early).

    Unpacks as ``a, b, Q, P = tridiagonalize(A)``.
    """

    def __init__(self, a, b, Q, P, stats):
        self.a, self.b, self.Q, self.P, self.stats = a, b, Q, P, stats

    def __iter__(self):
        return iter((self.a, self.b, self.Q, self.P))

    def __repr__(self):
        return f"Tridiagonal(n={self.a.shape[0]}, stats={self.stats})"

    @property
    def U(self):
        """The unitary factor U = Q P (computed on each access)."""
        return np.asfortranarray(self.Q @ self.P)

    @property
    def T(self):
        """T as a dense complex symmetric matrix (computed on each access)."""
        T = np.diag(self.a).astype(np.complex128)
        k = np.arange(self.b.shape[0])
        T[k, k + 1] = T[k + 1, k] = self.b
        return np.asfortranarray(T)


def _square_matrix(A):
    """A as a complex128 array the extension reads in place: the input itself
    when it is complex128, square and has unit stride in either dimension (C
    or Fortran order, or a square block of such an array), a Fortran-order
    copy otherwise (another type, a strided view, misaligned data)."""
    A = np.asarray(A)
    if A.dtype.kind not in "iufc":
        raise TypeError(f"A must hold numbers, not {A.dtype}")
    if A.ndim != 2:
        raise ValueError(f"A must be a 2-D array, not {A.ndim}-D")
    if A.shape[0] != A.shape[1]:
        raise ValueError(f"A must be square, not {A.shape[0]} x {A.shape[1]}")
    if A.dtype != np.complex128:
        return np.asfortranarray(A, dtype=np.complex128)
    if _zentrova.leading_dimension(A) == 0:
        return np.asfortranarray(A)
    return A


def _check_matrix(A):
    """Raise ValueError unless every entry of A is finite and A is symmetric
    within the library's tolerance."""
    info = _zentrova.check_matrix(A)
    if info == -3:
        raise ValueError("A has an entry that is not finite (inf or nan)")
    if info == 3:
        raise ValueError(
            "A is not symmetric: max |A[i,j] - A[j,i]| exceeds 2 n eps max |A[i,j]| "
            "(componentwise, |z| = max(|Re z|, |Im z|))"
        )


def _block_size(n, p):
    if p is None:
        return _zentrova.block_size(n)
    p = _integer(p, "p")
    if p < 1 or n % p != 0:
        raise ValueError(f"p must be a positive divisor of n = {n}, not {p}")
    return p


def _integer(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    return int(value)


def _seed(seed):
    """(use_seed, LAPACK seed) for seed None, an integer in [0, 2**47), or
    four integers in 0..4095 with the last odd."""
    if seed is None:
        return False, [0, 0, 0, 1]
    if isinstance(seed, (int, np.integer)) and not isinstance(seed, bool):
        s = int(seed)
        if not 0 <= s < 1 << _SEED_BITS:
            raise ValueError(f"seed must lie in [0, 2**{_SEED_BITS}), not {s}")
        return True, [(s >> 35) & 4095, (s >> 23) & 4095, (s >> 11) & 4095, ((s & 2047) << 1) | 1]
    parts = [_integer(v, "each seed element") for v in seed]
    if len(parts) != 4 or not all(0 <= v <= 4095 for v in parts) or parts[3] % 2 == 0:
        raise ValueError("a seed sequence must be four integers in 0..4095, the last odd")
    return True, parts


def _choice(value, table, name):
    if value not in table:
        raise ValueError(f"{name} must be one of {sorted(table)}, not {value!r}")
    return table[value]


def _threads(threads):
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if threads < 1:
        raise ValueError(f"threads must be at least 1 (or None), not {threads}")
    return threads


def _options(seed, policy, kernels, threads):
    use_seed, iseed = _seed(seed)
    return dict(
        use_seed=use_seed,
        seed=iseed,
        policy=_choice(policy, _POLICIES, "policy"),
        kernels=_choice(kernels, _KERNELS, "kernels"),
        threads=_threads(threads),
    )


def _start_block(n, p, seed):
    """The orthonormal n x p start block of the reduction: a complex Gaussian
    block orthonormalized by QR, from `seed` when one is given."""
    rng = np.random.default_rng(None if seed is None else np.asarray(seed, dtype=np.int64))
    X = rng.standard_normal((n, p)) + 1j * rng.standard_normal((n, p))
    return np.asfortranarray(np.linalg.qr(X)[0])


def tridiagonalize(
    A,
    p=None,
    *,
    seed=None,
    kernels="blocked",
    policy="partial",
    threads=None,
    check_symmetric=True,
):
    """Reduce a complex symmetric matrix to tridiagonal form, A = U T U^T.

    U = Q P is unitary and T = T^T is tridiagonal with complex diagonal `a`
    and real nonnegative off-diagonal `b` (zcstrdx: a block Lanczos stage
    with block size p, then a scalar Lanczos stage).

    Parameters
    ----------
    A : (n, n) array_like, complex or real
        The complex symmetric matrix (A = A^T, not Hermitian), n >= 1.
        complex128 input in C or Fortran order (or a square block of such
        an array) is read in place; anything else (real or other types,
        strided views) is first copied to a complex128 Fortran-order array.
        A C-order array is read as its transpose, which is A itself.
    p : int, optional
        The block size, a positive divisor of n (p = n is allowed). Default:
        the block size :func:`takagi` uses (64 from n = 1024 on when it
        divides n, else 32 when it divides n).
    seed : int or sequence of 4 ints, optional
        Makes the call repeatable: it draws the start block and seeds the
        library's estimates. An integer in [0, 2**47), or LAPACK's seed
        (four integers in 0..4095, the last odd). Default: fresh randomness.
    kernels : {"blocked", "unblocked"}
        "blocked" gathers the reorthogonalizations into level-3 calls; the
        results differ from "unblocked" at rounding level only.
    policy : {"partial", "full"}
        "partial" (the library's default) keeps U semi-orthogonal:
        max |U^H U - I| is a few sqrt(eps), about 1e-8. "full"
        reorthogonalizes every vector twice: U is unitary to working
        precision, at about twice the cost.
    threads : int, optional
        The most threads a threaded BLAS may use in this call (None: the
        BLAS library's own setting).
    check_symmetric : bool
        Check first that every entry is finite and that
        max |A[i,j] - A[j,i]| <= 2 n eps max |A[i,j]| (componentwise,
        |z| = max(|Re z|, |Im z|), eps = 2**-53), and raise ValueError
        otherwise. With False the caller vouches for it: a matrix that is
        not symmetric gives no meaningful result.

    Returns
    -------
    Tridiagonal
        With attributes a, b, Q, P (Fortran order) and stats, the
        properties U and T; unpacks as ``a, b, Q, P``.

    Raises
    ------
    ValueError
        A not 2-D, not square, empty, not finite or not symmetric; p, seed,
        kernels, policy or threads out of range.
    TypeError
        A that does not hold numbers; p or threads not an integer.
    MemoryError
        The working storage could not be obtained.

    The GIL is released during the reduction: other Python threads run,
    and so do other calls of this function and of :func:`takagi` (with
    the single-threaded OpenBLAS, which cannot be entered twice, the
    library runs them one after another).
    """
    A = _square_matrix(A)
    n = A.shape[0]
    if n == 0:
        raise ValueError("A must be at least 1 x 1")
    p = _block_size(n, p)
    options = _options(seed, policy, kernels, threads)
    if check_symmetric:
        _check_matrix(A)
    S = _start_block(n, p, seed if seed is None else options["seed"])
    return Tridiagonal(*_zentrova.zcstrdx(A, p, S, **options))


def takagi(
    A,
    *,
    vectors=True,
    p=None,
    seed=None,
    policy=None,
    kernels="blocked",
    threads=None,
):
    """Takagi factorization of a complex symmetric matrix, A = W diag(sigma) W^T.

    W is unitary and sigma[0] >= sigma[1] >= ... >= 0 are the singular
    values of A; column j of W is a Takagi vector, A conj(w_j) = sigma_j w_j
    (zcstkf: the reduction A = U T U^T, the factorization of T, W = U V).

    Parameters
    ----------
    A : (n, n) array_like, complex or real
        The complex symmetric matrix (A = A^T, not Hermitian); n = 0 gives
        empty results. Read in place or copied as in :func:`tridiagonalize`.
        Every entry must be finite, and A symmetric within
        max |A[i,j] - A[j,i]| <= 2 n eps max |A[i,j]| (componentwise,
        |z| = max(|Re z|, |Im z|), eps = 2**-53).
    vectors : bool
        Compute W too (default); with False only sigma.
    p : int, optional
        The block size of the reduction, a positive divisor of n; default
        32 when it divides n, else the largest divisor up to 64.
    seed : int or sequence of 4 ints, optional
        Seeds the reduction's estimates so that a call can be repeated
        exactly (see :func:`tridiagonalize`); default from the clock.
    policy : {"full", "partial"}, optional
        Default "full" with vectors (W unitary to working precision),
        "partial" for values only (faster, values just as accurate). With
        vectors and "partial", W is only semi-orthogonal (about 1e-8).
    kernels : {"blocked", "unblocked"}
        As for :func:`tridiagonalize`.
    threads : int, optional
        As for :func:`tridiagonalize`.

    Returns
    -------
    sigma : ndarray, float64, shape (n,)
        The singular values, descending.
    W : ndarray, complex128, shape (n, n), Fortran order
        Only with vectors=True: the Takagi vectors, column j for sigma[j].

    Raises
    ------
    ValueError, TypeError, MemoryError
        As for :func:`tridiagonalize`.

    The GIL is released during the factorization.
    """
    A = _square_matrix(A)
    n = A.shape[0]
    p = 0 if n == 0 else _block_size(n, p)
    if policy is None:
        policy = "full" if vectors else "partial"
    options = _options(seed, policy, kernels, threads)
    sigma, W = _zentrova.zcstkf(A, bool(vectors), p, **options)
    if not vectors:
        return sigma
    return sigma, W
