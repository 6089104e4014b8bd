"""The functions of zentrova: argument handling around the extension."""

import operator
import threading

import numpy as np

from . import _zentrova

_POLICIES = {"partial": _zentrova.PARTIAL, "full": _zentrova.FULL}
_KERNELS = {"blocked": _zentrova.BLOCKED, "unblocked": _zentrova.UNBLOCKED}
_METHODS = {"householder": _zentrova.HOUSEHOLDER, "lanczos": _zentrova.LANCZOS}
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


# The symmetry test is the library's (zcstkf): A passes when, componentwise
# with |z| = max(|Re z|, |Im z|), max |A[i,j] - A[j,i]| is at most
# 2 n eps max |A[i,j]|, eps = 2**-53. The package measures A itself only to
# say by how much a refused matrix misses, with the library's tolerance.
# Sizes and counts cross into the library as C ints.
_INT_MAX = 2**31 - 1


def _largest_part(X):
    """max |X[i,j]| with |z| = max(|Re z|, |Im z|), 0 for an empty X."""
    if X.size == 0:
        return 0.0
    return float(np.maximum(np.abs(X.real), np.abs(X.imag)).max())


def _hermitian_text(n, from_adjoint, largest, eigensolver, symmetric_part):
    """The refusal of a matrix of order n that fails the symmetry test but
    is Hermitian within the same tolerance (max |A[i,j] - conj(A[j,i])| =
    from_adjoint), or None when it is not: such a matrix is almost surely
    meant as Hermitian, and its symmetric part, which `symmetric_part`
    names, is another matrix."""
    tolerance = _zentrova.symmetry_tolerance(n, largest)
    if not from_adjoint <= tolerance:
        return None
    return (
        f"A is Hermitian (A = A^H: max |A[i,j] - conj(A[j,i])| = {from_adjoint:.3e} is within "
        f"the tolerance 2 n eps max |A[i,j]| = {tolerance:.3e}, n = {n}), not complex "
        "symmetric: the Takagi factorization needs A = A^T; for a Hermitian matrix use an "
        f"eigendecomposition ({eigensolver}); only if the symmetric part (A + A.T)/2, for a "
        f"Hermitian A its real part, is really meant, {symmetric_part}"
    )


def _asymmetry_message(A, unchecked):
    """The refusal of an A that fails the symmetry test, with how far it
    misses and the two ways on; `unchecked` says what check_symmetric=False
    does with such an A. A Hermitian A is told so instead."""
    hermitian = _hermitian_text(
        A.shape[0], _largest_part(A - A.conj().T), _largest_part(A), "numpy.linalg.eigh",
        "pass symmetrize=True",
    )
    if hermitian is not None:
        return hermitian
    return _asymmetry_text(A.shape[0], _largest_part(A - A.T), _largest_part(A)) + (
        "; for a matrix symmetric only up to rounding (computed in floating point) pass "
        f"symmetrize=True to use (A + A.T)/2, or check_symmetric=False {unchecked}"
    )


def _asymmetry_text(n, asymmetry, largest):
    """How far a matrix of order n misses the symmetry test, given its
    max |A[i,j] - A[j,i]| and max |A[i,j]|."""
    tolerance = _zentrova.symmetry_tolerance(n, largest)
    return (
        f"A is not symmetric: max |A[i,j] - A[j,i]| = {asymmetry:.3e} exceeds the tolerance "
        f"2 n eps max |A[i,j]| = {tolerance:.3e} (n = {n}, eps = 2**-53, componentwise "
        "|z| = max(|Re z|, |Im z|))"
    )


def _check_matrix(A, unchecked):
    """Raise ValueError unless every entry of A is finite and A is symmetric
    within the library's tolerance."""
    info = _zentrova.check_matrix(A)
    if info == -3:
        raise ValueError("A has an entry that is not finite (inf or nan)")
    if info == 3:
        raise ValueError(_asymmetry_message(A, unchecked))


def _symmetrized(A):
    """(A + A^T)/2, exactly symmetric (a sum does not depend on the order of
    its terms), halved first so that entries near overflow stay finite."""
    half = A * 0.5
    return half + half.T


def _lower_mirrored(A):
    """The symmetric matrix of A's lower triangle, in Fortran order."""
    return np.asfortranarray(np.tril(A) + np.tril(A, -1).T)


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


def _boolean(value, name):
    """`value` as a bool; only True and False (Python's or NumPy's) are
    taken, so that a string such as "no" is not read as true."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__} {value!r}")
    return bool(value)


_SEED_ACCEPTED = (
    f"an integer in [0, 2**{_SEED_BITS}) or a sequence of four integers in 0..4095, the last odd"
)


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
    # A sequence in order: a set has none, and a string is not numbers.
    if not isinstance(seed, (list, tuple, np.ndarray)):
        raise TypeError(f"seed must be None, {_SEED_ACCEPTED}; not {type(seed).__name__}")
    parts = [_integer(v, "each seed element") for v in seed]
    if len(parts) != 4 or not all(0 <= v <= 4095 for v in parts) or parts[3] % 2 == 0:
        raise ValueError("a seed sequence must be four integers in 0..4095, the last odd")
    return True, parts


def _choice(value, table, name):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be one of {sorted(table)}, not {type(value).__name__}")
    if value not in table:
        raise ValueError(f"{name} must be one of {sorted(table)}, not {value!r}")
    return table[value]


def _threads(threads):
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if threads < 1:
        raise ValueError(f"threads must be at least 1 (or None), not {threads}")
    if threads > _INT_MAX:
        raise ValueError(f"threads must be at most 2**31 - 1 (a C int), not {threads}")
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


# Interrupting a call. Python runs signal handlers only in the main thread,
# between bytecodes: a call that computes in C++ with the GIL released would
# see a KeyboardInterrupt only once it returned. So a call from the main
# thread computes in a worker thread while the main thread waits in a way
# that signals interrupt. When a handler raises there (SIGINT's default
# raises KeyboardInterrupt), the main thread sets the call's stop flag; the
# extension reads it at every progress report of the library (every block
# step and every 32 Lanczos steps of the reduction, every panel of the
# Householder congruence, the start of each later stage), and never
# touches the interpreter there; the library then releases all it obtained
# and returns, and the exception goes on. A call from any other
# thread runs in that thread: signals are not delivered to it anyway.
#
# The main thread wakes every _WAKE_SECONDS to run handlers of a signal
# that the kernel delivered to another thread (which cannot interrupt the
# main thread's wait); a process-directed signal such as Ctrl-C normally
# reaches the main thread and interrupts it at once.
_WAKE_SECONDS = 0.05


def _interruptible(call):
    """call(control) with a fresh _zentrova.CallControl, stopped early when a
    signal handler raises in the main thread during it."""
    control = _zentrova.CallControl()
    if threading.current_thread() is not threading.main_thread():
        return call(control)
    done = threading.Event()
    outcome = {}

    def work():
        try:
            outcome["value"] = call(control)
        except BaseException as error:  # handed to the caller below
            outcome["error"] = error
        finally:
            done.set()

    worker = threading.Thread(target=work, name="zentrova call")
    try:
        # A handler can raise already while start() waits for the thread to
        # run: a worker that takes the GIL often (an operator's product)
        # may run several steps before start() returns.
        worker.start()
        while not done.wait(_WAKE_SECONDS):
            pass
    except BaseException:
        # Wait for the call to end so that nothing of it outlives the
        # exception; a second interrupt leaves at once, and the call still
        # stops at its next check. A thread that has not got as far as
        # telling start() that it runs cannot be joined: it finds the flag
        # set at its first check.
        control.stop()
        try:
            worker.join()
        except RuntimeError:
            pass
        raise
    worker.join()
    if "error" in outcome:
        raise outcome.pop("error")
    return outcome["value"]


def _start_block(n, p, seed):
    """The orthonormal n x p start block of the reduction: a complex Gaussian
    block orthonormalized by QR, from `seed` when one is given."""
    rng = np.random.default_rng(None if seed is None else np.asarray(seed, dtype=np.int64))
    X = rng.standard_normal((n, p)) + 1j * rng.standard_normal((n, p))
    return np.asfortranarray(np.linalg.qr(X)[0])


_BLOCK_SIZE_DOC = """The default (p=None) is the library's (zcstkfBlockSize): 64 when
        n >= 1024 and 64 divides n, else 32 when 32 divides n, else the
        largest divisor of n up to 64 (n itself for n <= 64, 1 for a
        prime n > 64)."""


def tridiagonalize(
    A,
    p=None,
    *,
    seed=None,
    kernels="blocked",
    policy="partial",
    threads=None,
    check_symmetric=True,
    symmetrize=False,
):
    """Reduce a complex symmetric matrix to tridiagonal form, A = U T U^T.

    U = Q P is unitary and T = T^T is tridiagonal with complex diagonal `a`
    and real nonnegative off-diagonal `b` (zcstrdx: a block Lanczos stage
    with block size p, then a scalar Lanczos stage).

    Parameters
    ----------
    A : (n, n) array_like, complex or real
        The complex symmetric matrix (A = A^T, not Hermitian); n = 0 gives
        empty results. complex128 input in C or Fortran order (or a square
        block of such an array) is read in place; anything else (real or
        other types, strided views) is first copied to a complex128
        Fortran-order array. A C-order array is read as its transpose,
        which is A itself.
    p : int, optional
        The block size, a positive divisor of n (p = n is allowed).
        {block_size}
    seed : int or sequence of 4 ints, optional
        Makes the call repeatable: it draws the start block and seeds the
        library's estimates. An integer in [0, 2**47), or LAPACK's seed
        (a list, tuple or array of four integers in 0..4095, the last odd).
        Default: fresh randomness.
    kernels : {{"blocked", "unblocked"}}
        "blocked" gathers the reorthogonalizations into level-3 calls; the
        results differ from "unblocked" at rounding level only.
    policy : {{"partial", "full"}}
        "partial" (the library's default) keeps U semi-orthogonal:
        max |U^H U - I| is a few sqrt(eps), about 1e-8. "full"
        reorthogonalizes every vector twice: U is unitary to working
        precision, at about twice the cost.
    threads : int, optional
        The most threads a threaded BLAS may use in this call, 1 .. 2**31 - 1
        (None: the BLAS library's own setting).
    check_symmetric : bool
        Check first (default) that every entry is finite and that
        max |A[i,j] - A[j,i]| <= 2 n eps max |A[i,j]| (componentwise,
        |z| = max(|Re z|, |Im z|), eps = 2**-53), and raise ValueError
        otherwise, with both sides of that inequality. With False the
        caller vouches for it: a matrix that is not symmetric (or not
        finite) gives no meaningful result.
    symmetrize : bool
        Reduce (A + A^T)/2 instead of A (default False): for a matrix
        symmetric in exact arithmetic but computed in floating point (an
        inverse, a product), whose rounding can exceed the tolerance above.
        A itself is not modified.

    All options but A and p are keyword-only; each boolean option takes
    True or False only (Python's or NumPy's).

    Returns
    -------
    Tridiagonal
        With attributes a, b, Q, P (Fortran order) and stats, the
        properties U and T; unpacks as ``a, b, Q, P``. For n = 0, a and b
        of shape (0,), Q and P of shape (0, 0), and stats all zero.

    Raises
    ------
    ValueError
        A not 2-D, not square, not finite or not symmetric; p, seed,
        kernels, policy or threads out of range.
    TypeError
        A that does not hold numbers; p, seed or threads not an integer
        (seed: nor a sequence), kernels or policy not a string, a boolean
        option not True or False.
    MemoryError
        The working storage could not be obtained.
    KeyboardInterrupt
        Ctrl-C (SIGINT) during a call from the main thread, or any other
        exception a signal handler raises then: the call stops at its next
        check (every block step and every 32 Lanczos steps of the
        reduction), releases its storage, and the exception is raised once
        it has.

    The GIL is released during the reduction: other Python threads run,
    and so do other calls of this function and of :func:`takagi` (with
    the single-threaded OpenBLAS, which cannot be entered twice, the
    library runs them one after another). Called from the main thread,
    the reduction runs in a worker thread while the main thread waits for
    signals.

    Examples
    --------
    >>> import numpy as np, zentrova
    >>> A = np.array([[2, 1j, 0], [1j, 1, 3], [0, 3, -1j]])
    >>> r = zentrova.tridiagonalize(A, 1, seed=1, policy="full")
    >>> bool(np.allclose(r.U @ r.T @ r.U.T, A))
    True
    >>> a, b, Q, P = r
    """
    A = _square_matrix(A)
    n = A.shape[0]
    p = _block_size(n, p)
    options = _options(seed, policy, kernels, threads)
    check_symmetric = _boolean(check_symmetric, "check_symmetric")
    if _boolean(symmetrize, "symmetrize"):
        A = _symmetrized(A)
    if check_symmetric:
        _check_matrix(A, "to skip this check (the caller vouches for A)")
    if n == 0:
        # zcstrdx needs n >= 1; the extension gives the empty reduction.
        S = np.zeros((0, p), dtype=np.complex128, order="F")
    else:
        S = _start_block(n, p, seed if seed is None else options["seed"])
    return Tridiagonal(
        *_interruptible(lambda control: _zentrova.zcstrdx(A, p, S, control=control, **options))
    )


def takagi(
    A,
    *,
    vectors=True,
    method="householder",
    p=None,
    seed=None,
    policy=None,
    kernels="blocked",
    threads=None,
    check_symmetric=True,
    symmetrize=False,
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
        Every entry must be finite.
    vectors : bool
        Compute W too (default True); with False only sigma.
    method : {{"householder", "lanczos"}}
        The reduction A = U T U^T. "householder" (default): the Householder
        congruence, deterministic, U unitary to working precision, the
        faster; p, seed, policy and kernels do not apply to it. "lanczos":
        the block Lanczos reduction of :func:`tridiagonalize`, which they
        tune.
    p : int, optional
        The block size of the Lanczos reduction, a positive divisor of n.
        {block_size}
    seed : int or sequence of 4 ints, optional
        Seeds the reduction's estimates so that a call can be repeated
        exactly (as for :func:`tridiagonalize`); default from the clock.
    policy : {{"full", "partial"}}, optional
        Default "full" with vectors (W unitary to working precision),
        "partial" for values only (faster, values just as accurate). With
        vectors and "partial", W is only semi-orthogonal (about 1e-8).
    kernels : {{"blocked", "unblocked"}}
        As for :func:`tridiagonalize`.
    threads : int, optional
        As for :func:`tridiagonalize`.
    check_symmetric : bool
        Check first (default) that
        max |A[i,j] - A[j,i]| <= 2 n eps max |A[i,j]| (componentwise,
        |z| = max(|Re z|, |Im z|), eps = 2**-53), and raise ValueError
        otherwise, with both sides of that inequality. With False the
        check does not refuse: a matrix beyond the tolerance is factored
        as the symmetric matrix of its lower triangle (its upper triangle
        is not read), which is what the factorization of a matrix within
        the tolerance is too. Entries that are not finite are refused
        either way.
    symmetrize : bool
        Factor (A + A^T)/2 instead of A (default False): for a matrix
        symmetric in exact arithmetic but computed in floating point (an
        inverse, a product), whose rounding can exceed the tolerance above.
        A itself is not modified.

    All options are keyword-only; each boolean option takes True or False
    only (Python's or NumPy's).

    Returns
    -------
    sigma : ndarray, float64, shape (n,)
        The singular values, descending.
    W : ndarray, complex128, shape (n, n), Fortran order
        Only with vectors=True: the Takagi vectors, column j for sigma[j].

    Raises
    ------
    ValueError, TypeError, MemoryError, KeyboardInterrupt
        As for :func:`tridiagonalize`; a boolean option other than True or
        False is a TypeError. An interrupt stops the reduction as there,
        and is also seen before the factorization of T and before forming
        W (neither stops inside).

    The GIL is released during the factorization, which from the main
    thread runs in a worker thread, as :func:`tridiagonalize` does.

    Examples
    --------
    >>> import numpy as np, zentrova
    >>> A = np.array([[1, 2j], [2j, -1]])
    >>> sigma, W = zentrova.takagi(A, seed=1)
    >>> bool(np.allclose(W @ np.diag(sigma) @ W.T, A))
    True
    >>> zentrova.takagi(A, vectors=False).shape
    (2,)
    >>> # a matrix symmetric up to its rounding: factor (A + A.T)/2
    >>> sigma, W = zentrova.takagi(np.linalg.inv(A), symmetrize=True)
    """
    A = _square_matrix(A)
    n = A.shape[0]
    vectors = _boolean(vectors, "vectors")
    p = _block_size(n, p)
    if policy is None:
        policy = "full" if vectors else "partial"
    options = _options(seed, policy, kernels, threads)
    options["method"] = _choice(method, _METHODS, "method")
    check_symmetric = _boolean(check_symmetric, "check_symmetric")
    if _boolean(symmetrize, "symmetrize"):
        A = _symmetrized(A)
    if check_symmetric:
        _check_matrix(A, "to factor the symmetric matrix of A's lower triangle")
    elif _zentrova.check_matrix(A) == 3:
        # zcstkf refuses what fails the test; it reads A as the matrix of
        # its lower triangle, so that is what is factored.
        A = _lower_mirrored(A)
    sigma, W = _interruptible(
        lambda control: _zentrova.zcstkf(A, vectors, p, control=control, **options)
    )
    if not vectors:
        return sigma
    return sigma, W


# One text of the default block size in both docstrings (none under -OO).
for _function in (tridiagonalize, takagi):
    if _function.__doc__ is not None:
        _function.__doc__ = _function.__doc__.format(block_size=_BLOCK_SIZE_DOC)
del _function


# The k largest pairs: takagi_k and hankel_takagi, through zcstkk.


class TakagiNoConvergence(RuntimeError):
    """Raised by :func:`takagi_k` and :func:`hankel_takagi` when not every
    pair met the tolerance within max_products (the library's INFO = 2), or
    when the residuals stopped decreasing short of it, so that more products
    would not help (INFO = 5, ``stagnated`` true).

    Attributes
    ----------
    sigma, W, residual : ndarray
        All k best approximations found, as the call would have returned
        them; residual[j] = ||A conj(w_j) - sigma[j] w_j|| says how good
        each is.
    converged : int
        The first `converged` pairs meet the tolerance.
    stats : dict
        The call's work counters (as ``return_stats=True`` gives them).
    stagnated : bool
        The residuals stopped decreasing (INFO = 5): raise tol to at least
        ``residual.max() / sigma[0]``, or (clustered values) enlarge m or p;
        a larger max_products does not help.
    """

    def __init__(self, message, sigma, W, residual, stats, stagnated=False):
        super().__init__(message)
        self.sigma, self.W, self.residual, self.stats = sigma, W, residual, stats
        self.converged = stats["converged"]
        self.stagnated = stagnated


_UINT64 = 2**64


def _kk_options(n, k, p, m, tol, max_products, seed):
    """The options of a zcstkk call as the extension takes them (0: the
    library's default), checked with the library's ranges."""
    k = _integer(k, "k")
    if not 1 <= k < n:
        raise ValueError(f"k must satisfy 1 <= k < n = {n}, not {k}")
    if p is None:
        p = 0
    else:
        p = _integer(p, "p")
        if not 1 <= p <= n - k:
            raise ValueError(f"p must satisfy 1 <= p <= n - k = {n - k}, not {p}")
    if m is None:
        m = 0
    else:
        m = _integer(m, "m")
        least = k + max(p, 1)
        if not least <= m <= n:
            raise ValueError(f"m must satisfy k + p = {least} <= m <= n = {n}, not {m}")
    if tol is None:
        tol = 0.0
    else:
        if isinstance(tol, bool) or not isinstance(tol, (int, float, np.integer, np.floating)):
            raise TypeError(f"tol must be a number, not {type(tol).__name__}")
        tol = float(tol)
        if not (np.isfinite(tol) and 0.0 < tol < 1.0):
            raise ValueError(f"tol must lie in (0, 1), not {tol}")
    if max_products is None:
        max_products = 0
    else:
        max_products = _integer(max_products, "max_products")
        if not 1 <= max_products < 2**63:
            raise ValueError(f"max_products must be a positive integer, not {max_products}")
    if seed is None:
        seed = 0
    else:
        seed = _integer(seed, "seed")
        if not 0 <= seed < _UINT64:
            raise ValueError(f"seed must lie in [0, 2**64), not {seed}")
    return k, dict(p=p, m=m, tol=tol, max_products=max_products, seed=seed)


def _kk_result(result, return_stats):
    """(sigma, W) or (sigma, W, info) from the extension's (sigma, W,
    residual, stats, INFO); TakagiNoConvergence on INFO 2 and 5."""
    sigma, W, residual, stats, info = result
    if info == 5:
        k = sigma.shape[0]
        largest = residual.max() / sigma[0] if sigma[0] > 0 else 0.0
        raise TakagiNoConvergence(
            f"only {stats['converged']} of the {k} pairs met the tolerance: the residuals "
            f"stopped decreasing after {stats['products']} products (the largest residual is "
            f"{largest:.3e} sigma_1), at the rounding of the product or without progress over "
            "many restarts; more max_products will not help: use a tol of at least "
            f"{largest:.1e}, or for clustered values a larger m or p; the exception's sigma, W "
            "and residual hold all k approximations",
            sigma,
            W,
            residual,
            stats,
            stagnated=True,
        )
    if info == 2:
        k = sigma.shape[0]
        raise TakagiNoConvergence(
            f"only {stats['converged']} of the {k} pairs met the tolerance within "
            f"{stats['products']} products (the largest residual is "
            f"{residual.max() / sigma[0] if sigma[0] > 0 else 0.0:.3e} sigma_1); raise "
            "max_products or tol, or enlarge m; the exception's sigma, W and residual hold "
            "all k approximations",
            sigma,
            W,
            residual,
            stats,
        )
    if not return_stats:
        return sigma, W
    stats = dict(stats)
    stats["residual"] = residual
    return sigma, W, stats


def _sparse_module(A):
    """scipy.sparse when A is one of its matrices or arrays, else None
    (SciPy is imported only for such an A)."""
    if not type(A).__module__.startswith("scipy.sparse"):
        return None
    import scipy.sparse

    return scipy.sparse if scipy.sparse.issparse(A) else None


def _is_operator(A):
    """Whether A is used through its product: a LinearOperator, or any
    object with a shape and matmat that is not an array."""
    return not isinstance(A, np.ndarray) and hasattr(A, "matmat") and hasattr(A, "shape")


def _square_shape(shape):
    """The order n of a square shape, every extent an integer (a float such
    as 80.5, or 80.0, is refused rather than truncated), positive, n >= 2."""
    try:
        extents = tuple(shape)
    except TypeError:
        raise ValueError(f"A's shape must be a pair of integers, not {shape!r}") from None
    if len(extents) != 2:
        raise ValueError(f"A must be 2-D, not {len(extents)}-D (shape {extents!r})")
    try:
        rows, cols = (operator.index(e) for e in extents)
    except TypeError:
        raise ValueError(f"A's shape must be a pair of integers, not {extents!r}") from None
    if rows < 0 or cols < 0:
        raise ValueError(f"A's shape must be nonnegative, not {extents!r}")
    if rows != cols:
        raise ValueError(f"A must be square, not {rows} x {cols}")
    n = rows
    if n < 2:
        raise ValueError(f"A must be of order n >= 2 (there is no k with 1 <= k < n), not {n}")
    if n > _INT_MAX:
        raise ValueError(f"A's order must be at most 2**31 - 1 (a C int), not {n}")
    return n


def _operator_product(A):
    """The product(X) the extension calls: A.matmat(X), checked and brought
    to complex128 in Fortran order."""

    def product(X):
        Y = np.asarray(A.matmat(X))
        if Y.shape != X.shape:
            raise ValueError(
                f"the operator's matmat returned shape {Y.shape} for a block of shape {X.shape}"
            )
        if Y.dtype.kind not in "iufc":
            raise TypeError(f"the operator's matmat must return numbers, not {Y.dtype}")
        return np.asfortranarray(Y, dtype=np.complex128)

    return product


def _sparse_asymmetry_message(S):
    S = S.tocsc()
    S.sum_duplicates()
    hermitian = _hermitian_text(
        S.shape[0], _largest_part((S - S.conj().T).data), _largest_part(S.data),
        "scipy.sparse.linalg.eigsh", "pass (A + A.T) / 2",
    )
    if hermitian is not None:
        return hermitian
    return _asymmetry_text(S.shape[0], _largest_part((S - S.T).data), _largest_part(S.data)) + (
        "; pass triangle='lower' or 'upper' to use the symmetric matrix of one triangle"
    )


def _sparse_call(sparse, A, n, k, triangle, options, control):
    uplo = _choice(triangle, {"lower": "L", "upper": "U"}, "triangle") if triangle else "A"
    S = sparse.csc_matrix(A, dtype=np.complex128)
    if uplo == "L":
        S = sparse.tril(S, format="csc")
    elif uplo == "U":
        S = sparse.triu(S, format="csc")
    if not np.isfinite(S.data).all():
        raise ValueError("A has an entry that is not finite (inf or nan)")
    if S.nnz > _INT_MAX:
        raise ValueError(f"A has {S.nnz} stored entries; at most 2**31 - 1 are taken")
    colptr = np.ascontiguousarray(S.indptr, dtype=np.int64)
    rowind = np.ascontiguousarray(S.indices, dtype=np.int32)
    values = np.ascontiguousarray(S.data)
    result = _zentrova.zcstkk_sparse(
        n, k, uplo, colptr, rowind, values, control=control, **options
    )
    if result[4] == -6:
        raise ValueError(_sparse_asymmetry_message(S))
    if result[4] < 0:
        raise ValueError(f"zcstkkSparse: argument {-result[4]} is illegal (INFO = {result[4]})")
    return result


_KK_OPTIONS_DOC = """p : int, optional
        The block size, 1 <= p <= n - k (default 1: the fewest products
        for distinct values). A value of multiplicity up to p is found
        with its whole space; with p = 1 the second copy of a repeated
        value is found late or not at all.
    m : int, optional
        The most basis vectors kept, k + p <= m <= n (default the
        library's choice, ZcstkkOptions.m in include/zentrova/zcstkk.h);
        memory is about n (m + 2p) complex numbers, and a larger basis
        converges in fewer products where the largest values lie close
        together.
    tol : float, optional
        Pair j has converged when ||A conj(w_j) - sigma_j w_j|| <=
        tol sigma_1, 0 < tol < 1 (default sqrt(eps) = 2**-26.5, about 1.05e-8,
        and by default only a pair also waits until its value is within
        about n eps sigma_1, include/zentrova/zcstkk.h).
    max_products : int, optional
        The cap on the columns multiplied during the iteration (default
        500 m).
    seed : int, optional
        Seeds the start block and the fresh directions, 0 <= seed < 2**64
        (default 0): a call is repeatable.
    return_stats : bool
        Also return a dict of what the call did: ``products`` (columns
        multiplied, the final check included), ``calls`` (product calls),
        ``restarts``, ``converged``, ``max_residual`` (max over the
        converged pairs of residual / sigma_1) and ``residual`` (the k
        residuals ||A conj(w_j) - sigma_j w_j||, absolute)."""


def takagi_k(
    A,
    k,
    *,
    p=None,
    m=None,
    tol=None,
    max_products=None,
    seed=None,
    triangle=None,
    return_stats=False,
):
    """The k largest Takagi values and vectors of a complex symmetric
    matrix or operator, A conj(w_j) = sigma_j w_j.

    sigma[0] >= ... >= sigma[k-1] are the k largest singular values of A
    and the columns of W are orthonormal Takagi vectors (zcstkk: a
    thick-restarted block Lanczos iteration that needs only products
    with A, one per step).

    Parameters
    ----------
    A : (n, n) array_like, SciPy sparse matrix, or LinearOperator
        The complex symmetric matrix (A = A^T, not Hermitian), n >= 2.
        An array (complex or real) is multiplied densely; every entry
        must be finite and A symmetric as for :func:`takagi`. A sparse
        matrix or array of scipy.sparse is taken in compressed columns,
        complex128, and checked symmetric (see `triangle`). Any other
        object with ``shape`` and ``matmat`` (a
        scipy.sparse.linalg.LinearOperator) is used through
        ``A.matmat(X)`` for n x p blocks X; it must return an n x p array
        of numbers, and it is trusted to be symmetric.
    k : int
        How many pairs, 1 <= k < n.
    {options}
    triangle : {{"lower", "upper"}}, optional
        Sparse A only: use the symmetric matrix of that triangle of A
        (the other is not read). Default None: both triangles are used
        and A must be symmetric within 2 n eps max |A[i,j]|.

    Returns
    -------
    sigma : ndarray, float64, shape (k,)
        The values, descending.
    W : ndarray, complex128, shape (n, k), Fortran order
        The Takagi vectors, orthonormal columns, column j for sigma[j].
    stats : dict
        Only with return_stats=True (see there).

    Raises
    ------
    ValueError
        A not 2-D, not square, of order below 2, not finite or (array,
        sparse) not symmetric (a Hermitian A is named as such); an
        operator's shape not two nonnegative integers (80.5 is not
        truncated); k or an option out of range; the
        operator's result of another shape, or not finite (the call stops
        at that product).
    TypeError
        k or an option not a number of the right kind; an operator whose
        result does not hold numbers.
    TakagiNoConvergence
        A RuntimeError: not every pair met the tolerance within
        max_products, or (``stagnated`` set) the residuals stopped
        decreasing short of it, where a larger max_products would not help;
        it holds all k approximations and how many pairs converged.
    MemoryError
        The working storage could not be obtained.
    KeyboardInterrupt
        Ctrl-C during a call from the main thread (as for
        :func:`takagi`): the call stops before its next product, for an
        array, a sparse matrix and an operator alike.
    Any exception of the operator's matmat is raised as it is, once the
    call has released its storage.

    The GIL is released during the call except inside the operator's
    matmat.

    Examples
    --------
    >>> import numpy as np, zentrova
    >>> X = np.random.default_rng(1).standard_normal((50, 50))
    >>> A = X + X.T + 1j * np.eye(50)
    >>> sigma, W = zentrova.takagi_k(A, 3)
    >>> bool(np.allclose(A @ W.conj(), W * sigma))
    True
    """
    return_stats = _boolean(return_stats, "return_stats")
    sparse = _sparse_module(A)
    if sparse is not None:
        n = _square_shape(A.shape)
        k, options = _kk_options(n, k, p, m, tol, max_products, seed)
        return _kk_result(
            _interruptible(
                lambda control: _sparse_call(sparse, A, n, k, triangle, options, control)
            ),
            return_stats,
        )
    if triangle is not None:
        raise ValueError("triangle applies to a sparse A only")
    if _is_operator(A):
        n = _square_shape(A.shape)
        k, options = _kk_options(n, k, p, m, tol, max_products, seed)
        product = _operator_product(A)
        return _kk_result(
            _interruptible(
                lambda control: _zentrova.zcstkk(product, n, k, control=control, **options)
            ),
            return_stats,
        )
    A = _square_matrix(A)
    n = _square_shape(A.shape)
    k, options = _kk_options(n, k, p, m, tol, max_products, seed)
    info = _zentrova.check_matrix(A)
    if info == -3:
        raise ValueError("A has an entry that is not finite (inf or nan)")
    if info == 3:
        raise ValueError(
            _hermitian_text(
                n, _largest_part(A - A.conj().T), _largest_part(A), "numpy.linalg.eigh",
                "pass (A + A.T) / 2",
            )
            or _asymmetry_text(n, _largest_part(A - A.T), _largest_part(A))
        )
    return _kk_result(
        _interruptible(lambda control: _zentrova.zcstkk_dense(A, k, control=control, **options)),
        return_stats,
    )


def hankel_takagi(
    c, k, n=None, *, p=None, m=None, tol=None, max_products=None, seed=None, return_stats=False
):
    """The k largest Takagi values and vectors of the Hankel matrix
    H[i, j] = c[i + j] of a sequence of samples, by FFT products.

    H (n x n) is complex symmetric and never formed: each product costs
    O(p L log L), L >= 2n - 1, through FFTW (zcstkkHankel's product), and
    the memory is O(n m). The harmonic retrieval of a signal of 2n - 1
    samples (matrix pencil, HSVD) reads its model from these pairs.

    Parameters
    ----------
    c : (nc,) array_like, complex or real
        The samples, all finite; the first 2n - 1 are used.
    k : int
        How many pairs, 1 <= k < n.
    n : int, optional
        The order of H, 2 <= n and 2n - 1 <= nc (default (nc + 1) // 2,
        the square Hankel matrix of all samples, the last one left out
        when nc is even).
    {options}

    Returns
    -------
    sigma, W[, stats]
        As for :func:`takagi_k`: H conj(w_j) = sigma_j w_j.

    Raises
    ------
    ValueError
        c not 1-D or not finite, fewer than 2n - 1 samples, n < 2, k or
        an option out of range.
    TypeError, TakagiNoConvergence, MemoryError
        As for :func:`takagi_k`.
    KeyboardInterrupt
        Ctrl-C during a call from the main thread: the call stops before
        its next product.

    Examples
    --------
    >>> import numpy as np, zentrova
    >>> t = np.arange(199)
    >>> c = 0.9**t * np.exp(0.3j * t) + 0.5 * 0.95**t * np.exp(1.1j * t)
    >>> sigma, W = zentrova.hankel_takagi(c, 2)
    >>> bool(sigma[1] > 1e6 * zentrova.hankel_takagi(c, 3)[0][2])
    True
    """
    return_stats = _boolean(return_stats, "return_stats")
    c = np.asarray(c)
    if c.dtype.kind not in "iufc":
        raise TypeError(f"c must hold numbers, not {c.dtype}")
    if c.ndim != 1:
        raise ValueError(f"c must be a 1-D array of samples, not {c.ndim}-D")
    nc = c.shape[0]
    if n is None:
        n = (nc + 1) // 2
    else:
        n = _integer(n, "n")
    if n < 2:
        raise ValueError(f"the Hankel matrix must be of order n >= 2, not {n} (nc = {nc} samples)")
    if nc < 2 * n - 1:
        raise ValueError(f"a Hankel matrix of order n = {n} needs 2n - 1 = {2 * n - 1} samples, "
                         f"not {nc}")
    if n > _INT_MAX:
        raise ValueError(f"n must be at most 2**31 - 1 (a C int), not {n}")
    k, options = _kk_options(n, k, p, m, tol, max_products, seed)
    c = np.ascontiguousarray(c[: 2 * n - 1], dtype=np.complex128)
    if not np.isfinite(c).all():
        raise ValueError("c has a sample that is not finite (inf or nan)")
    return _kk_result(
        _interruptible(
            lambda control: _zentrova.zcstkk_hankel(c, n, k, control=control, **options)
        ),
        return_stats,
    )


for _function in (takagi_k, hankel_takagi):
    if _function.__doc__ is not None:
        _function.__doc__ = _function.__doc__.format(options=_KK_OPTIONS_DOC)
del _function
