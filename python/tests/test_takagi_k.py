"""zentrova.takagi_k and zentrova.hankel_takagi: the k largest pairs of dense
and sparse matrices, operators and Hankel matrices against NumPy's SVD, the
arguments they refuse, a product that fails, the cap on the products and an
interrupt."""

import os
import signal
import threading
import time

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg

import zentrova
from measures import PAIRS, SEMI_ORTH, VALUES, pair_ratio, semi_orth_ratio, symmetric, values_ratio

DEFAULT_TOL = 2.0**-26.5


def sparse_symmetric(n, seed, density=0.1):
    """A random complex symmetric sparse matrix with a nonzero diagonal."""
    rng = np.random.default_rng(seed)
    S = scipy.sparse.random(n, n, density=density, random_state=rng, format="coo")
    S = S + 1j * scipy.sparse.random(n, n, density=density, random_state=rng, format="coo")
    return (S + S.T + scipy.sparse.diags(rng.standard_normal(n) + 2.5j)).tocsc()


# The ways a matrix reaches takagi_k: (name, A -> what is passed, keywords).
FORMS = {
    "dense": (lambda A: A, {}),
    "sparse": (scipy.sparse.csc_matrix, {}),
    "sparse_csr_lower": (lambda A: scipy.sparse.csr_matrix(np.tril(A)), {"triangle": "lower"}),
    "sparse_upper": (lambda A: scipy.sparse.coo_matrix(np.triu(A)), {"triangle": "upper"}),
    "operator": (scipy.sparse.linalg.aslinearoperator, {}),
}

# (name, matrix, k, keywords): sizes from the smallest order up, matrix kinds
# of the dense suite, values repeated with a block that holds them whole.
CASES = [
    ("n2", symmetric(2, seed=11), 1, {}),
    ("n3", symmetric(3, seed=12), 2, {}),
    ("random", symmetric(40, seed=13), 5, {}),
    ("graded", symmetric(60, seed=14), 6, {}),
    ("low_rank", symmetric(64, seed=15, kind="low_rank"), 4, {}),
    ("repeated_p2", symmetric(48, seed=16, kind="repeated"), 6, {"p": 2}),
    ("sparse", sparse_symmetric(150, seed=17).toarray(), 8, {"p": 3, "m": 40}),
    ("tight_tol", symmetric(50, seed=18), 4, {"tol": 1e-12, "seed": 7}),
]


def check_pairs(A, sigma, W, stats, k, tol):
    n = A.shape[0]
    assert sigma.shape == (k,) and W.shape == (n, k)
    assert W.flags.f_contiguous
    assert values_ratio(A, sigma) <= VALUES
    assert pair_ratio(A @ W.conj(), W, sigma, tol) <= PAIRS
    assert semi_orth_ratio(W) <= SEMI_ORTH
    assert stats["converged"] == k
    assert stats["residual"].max() <= tol * sigma[0]
    assert stats["max_residual"] <= tol
    assert stats["products"] >= k


@pytest.mark.parametrize("form", sorted(FORMS))
@pytest.mark.parametrize("A, k, kwargs", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_pairs_agree_with_the_svd(form, A, k, kwargs):
    make, extra = FORMS[form]
    sigma, W, stats = zentrova.takagi_k(make(A), k, return_stats=True, **kwargs, **extra)
    check_pairs(A, sigma, W, stats, k, kwargs.get("tol", DEFAULT_TOL))


def test_a_call_is_repeatable_and_the_seed_matters():
    A = symmetric(40, seed=19)
    first = zentrova.takagi_k(A, 3, seed=5, return_stats=True)
    again = zentrova.takagi_k(A, 3, seed=5, return_stats=True)
    other = zentrova.takagi_k(A, 3, seed=6, return_stats=True)
    assert np.array_equal(first[0], again[0]) and np.array_equal(first[1], again[1])
    assert not np.array_equal(first[1], other[1])


def damped_exponentials(length, seed, noise=1e-3):
    t = np.arange(length)
    x = (
        np.exp((-0.002 + 0.35j) * t)
        + 0.6 * np.exp((-0.004 + 1.1j) * t)
        + 0.3 * np.exp((-0.001 - 2.2j) * t)
    )
    rng = np.random.default_rng(seed)
    return x + noise * (rng.standard_normal(length) + 1j * rng.standard_normal(length))


# (name, samples, n, k, keywords)
HANKEL_CASES = [
    ("n2", np.array([1.5, -0.25 + 2j, 0.75j]), None, 1, {}),
    ("random_odd", np.random.default_rng(20).standard_normal((121, 2)) @ [1, 1j], None, 6, {}),
    ("even_count", np.random.default_rng(22).standard_normal(100) * (1 - 0.5j), None, 4, {}),
    ("exponentials", damped_exponentials(399, seed=23), None, 3, {"p": 2}),
    ("tail_not_read", np.concatenate([damped_exponentials(159, seed=24), [np.nan, np.inf]]),
     80, 3, {}),
]


@pytest.mark.parametrize(
    "c, n, k, kwargs", [c[1:] for c in HANKEL_CASES], ids=[c[0] for c in HANKEL_CASES]
)
def test_hankel_pairs_agree_with_the_svd(c, n, k, kwargs):
    order = (len(c) + 1) // 2 if n is None else n
    H = scipy.linalg.hankel(c[:order], c[order - 1 : 2 * order - 1])
    sigma, W, stats = zentrova.hankel_takagi(c, k, n, return_stats=True, **kwargs)
    check_pairs(H, sigma, W, stats, k, DEFAULT_TOL)


def test_operator_gets_fresh_blocks_and_may_return_real_numbers():
    # A real symmetric operator returns float64 blocks; the blocks it gets
    # are its own to keep (here: every one kept and compared afterwards).
    A = symmetric(30, seed=25).real.copy()
    seen = []

    def matmat(X):
        seen.append((X, X.copy()))
        return (A @ X.real) + 1j * (A @ X.imag)

    sigma, W = zentrova.takagi_k(operator(matmat, 30), 3)
    assert values_ratio(A, sigma) <= VALUES
    assert all(np.array_equal(kept, copy) for kept, copy in seen)


N12 = 12
A12 = symmetric(N12, seed=26)
C23 = np.random.default_rng(27).standard_normal(23) + 0j


def asymmetric_sparse():
    S = scipy.sparse.lil_matrix(A12)
    S[7, 2] += 1.0
    return S.tocsc()


def with_nan(A):
    A = A.copy()
    A[4, 4] = np.nan
    return A


def operator(matmat, n=N12):
    return scipy.sparse.linalg.LinearOperator(
        (n, n), matvec=lambda x: matmat(x.reshape(-1, 1)), matmat=matmat, dtype=np.complex128
    )


class Shaped:
    """An operator of a given shape, whose product is never reached."""

    def __init__(self, shape):
        self.shape = shape

    def matmat(self, X):
        raise AssertionError("the shape should have been refused")


def hermitian12():
    rng = np.random.default_rng(21)
    X = rng.standard_normal((N12, N12)) + 1j * rng.standard_normal((N12, N12))
    return X + X.conj().T


HERMITIAN_HINT = r"A is Hermitian \(A = A\^H.*needs A = A\^T.*{}.*only if the symmetric part"

# (name, call, exception, message)
REFUSED = [
    ("k_zero", lambda: zentrova.takagi_k(A12, 0), ValueError, r"1 <= k < n = 12, not 0"),
    ("k_negative", lambda: zentrova.takagi_k(A12, -2), ValueError, r"1 <= k < n = 12, not -2"),
    ("k_is_n", lambda: zentrova.takagi_k(A12, N12), ValueError, r"1 <= k < n = 12, not 12"),
    ("k_float", lambda: zentrova.takagi_k(A12, 2.0), TypeError, "k must be an integer"),
    ("not_square", lambda: zentrova.takagi_k(np.ones((3, 4)), 1), ValueError, "square, not 3 x 4"),
    ("order_one", lambda: zentrova.takagi_k(np.ones((1, 1)), 1), ValueError, "order n >= 2"),
    ("not_symmetric", lambda: zentrova.takagi_k(A12 + np.triu(A12, 1), 2), ValueError,
     "not symmetric"),
    ("not_finite", lambda: zentrova.takagi_k(with_nan(A12), 2), ValueError, "not finite"),
    ("sparse_not_square", lambda: zentrova.takagi_k(scipy.sparse.eye(3, 4), 1), ValueError,
     "square, not 3 x 4"),
    ("sparse_not_symmetric", lambda: zentrova.takagi_k(asymmetric_sparse(), 2), ValueError,
     r"not symmetric: max \|A\[i,j\] - A\[j,i\]\| = 1\.000e\+00.*triangle='lower'"),
    ("sparse_not_finite", lambda: zentrova.takagi_k(scipy.sparse.csc_matrix(with_nan(A12)), 2),
     ValueError, "not finite"),
    ("triangle_name", lambda: zentrova.takagi_k(scipy.sparse.csc_matrix(A12), 2, triangle="L"),
     ValueError, "triangle must be one of"),
    ("triangle_dense", lambda: zentrova.takagi_k(A12, 2, triangle="lower"), ValueError,
     "sparse A only"),
    ("operator_fractional_shape", lambda: zentrova.takagi_k(Shaped((80.5, 80.5)), 2),
     ValueError, r"shape must be a pair of integers, not \(80\.5, 80\.5\)"),
    ("operator_float_shape", lambda: zentrova.takagi_k(Shaped((80.0, 80.0)), 2), ValueError,
     r"shape must be a pair of integers, not \(80\.0, 80\.0\)"),
    ("operator_negative_shape", lambda: zentrova.takagi_k(Shaped((-3, -3)), 2), ValueError,
     r"nonnegative, not \(-3, -3\)"),
    ("operator_one_extent", lambda: zentrova.takagi_k(Shaped((12,)), 2), ValueError,
     r"2-D, not 1-D"),
    ("operator_shape_not_a_sequence", lambda: zentrova.takagi_k(Shaped(12), 2), ValueError,
     "shape must be a pair of integers, not 12"),
    ("operator_numpy_extents", lambda: zentrova.takagi_k(
        Shaped((np.int64(3), np.int32(4))), 1), ValueError, "square, not 3 x 4"),
    ("hermitian", lambda: zentrova.takagi_k(hermitian12(), 2), ValueError,
     HERMITIAN_HINT.format(r"numpy\.linalg\.eigh")),
    ("sparse_hermitian", lambda: zentrova.takagi_k(scipy.sparse.csc_matrix(hermitian12()), 2),
     ValueError, HERMITIAN_HINT.format(r"scipy\.sparse\.linalg\.eigsh")),
    ("operator_not_square", lambda: zentrova.takagi_k(
        scipy.sparse.linalg.aslinearoperator(np.ones((3, 4))), 1), ValueError, "square"),
    ("p_too_large", lambda: zentrova.takagi_k(A12, 4, p=9), ValueError,
     r"1 <= p <= n - k = 8, not 9"),
    ("p_zero", lambda: zentrova.takagi_k(A12, 4, p=0), ValueError, r"1 <= p <= n - k"),
    ("m_small", lambda: zentrova.takagi_k(A12, 4, p=2, m=5), ValueError,
     r"k \+ p = 6 <= m <= n = 12, not 5"),
    ("m_large", lambda: zentrova.takagi_k(A12, 4, m=13), ValueError, r"m <= n = 12, not 13"),
    ("tol_zero", lambda: zentrova.takagi_k(A12, 2, tol=0.0), ValueError, r"tol must lie in"),
    ("tol_one", lambda: zentrova.takagi_k(A12, 2, tol=1), ValueError, r"tol must lie in"),
    ("tol_nan", lambda: zentrova.takagi_k(A12, 2, tol=np.nan), ValueError, r"tol must lie in"),
    ("tol_text", lambda: zentrova.takagi_k(A12, 2, tol="1e-6"), TypeError, "tol must be a number"),
    ("max_products_zero", lambda: zentrova.takagi_k(A12, 2, max_products=0), ValueError,
     "max_products must be a positive integer"),
    ("seed_negative", lambda: zentrova.takagi_k(A12, 2, seed=-1), ValueError,
     r"seed must lie in \[0, 2\*\*64\)"),
    ("seed_large", lambda: zentrova.takagi_k(A12, 2, seed=2**64), ValueError,
     r"seed must lie in \[0, 2\*\*64\)"),
    ("return_stats_text", lambda: zentrova.takagi_k(A12, 2, return_stats="yes"), TypeError,
     "return_stats must be True or False"),
    ("hankel_few_samples", lambda: zentrova.hankel_takagi(C23, 2, n=13), ValueError,
     r"order n = 13 needs 2n - 1 = 25 samples, not 23"),
    ("hankel_one_sample", lambda: zentrova.hankel_takagi([1.0], 1), ValueError,
     r"order n >= 2, not 1"),
    ("hankel_k_is_n", lambda: zentrova.hankel_takagi(C23, 12), ValueError,
     r"1 <= k < n = 12, not 12"),
    ("hankel_two_d", lambda: zentrova.hankel_takagi(np.ones((5, 5)), 1), ValueError,
     "1-D array of samples, not 2-D"),
    ("hankel_not_finite", lambda: zentrova.hankel_takagi(np.append(C23[:22], np.inf), 2),
     ValueError, "sample that is not finite"),
    ("hankel_strings", lambda: zentrova.hankel_takagi(["a", "b", "c"], 1), TypeError,
     "must hold numbers"),
    ("operator_shape", lambda: zentrova.takagi_k(operator(lambda X: X[:-1]), 2), ValueError,
     r"matmat returned shape \(11, 1\) for a block of shape \(12, 1\)"),
    ("operator_nan", lambda: zentrova.takagi_k(operator(lambda X: A12 @ X * np.nan), 2),
     ValueError, "not finite"),
    ("operator_objects", lambda: zentrova.takagi_k(
        operator(lambda X: np.full(X.shape, None)), 2), TypeError, "must return numbers"),
]


@pytest.mark.parametrize("call, error, message", [r[1:] for r in REFUSED],
                         ids=[r[0] for r in REFUSED])
def test_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_an_operator_that_fails_late_stops_the_call_with_its_own_exception():
    # The product fails on its fifth call: the exception is the operator's,
    # raised after the library has released its storage, and no product
    # runs after it.
    calls = []

    class Broken(ArithmeticError):
        pass

    def matmat(X):
        calls.append(X.shape)
        if len(calls) == 5:
            raise Broken("fifth block")
        return A12 @ X

    with pytest.raises(Broken, match="fifth block"):
        zentrova.takagi_k(operator(matmat), 3)
    assert len(calls) == 5
    # And a NaN late in the run is refused as the first one is.
    count = []

    def nan_late(X):
        count.append(1)
        return A12 @ X if len(count) < 4 else np.full(X.shape, np.nan)

    with pytest.raises(ValueError, match="not finite"):
        zentrova.takagi_k(operator(nan_late), 3)
    assert len(count) == 4


def test_the_cap_raises_with_every_approximation():
    A = symmetric(80, seed=28)
    with pytest.raises(zentrova.TakagiNoConvergence, match=r"of the 6 pairs") as raised:
        zentrova.takagi_k(A, 6, max_products=12)
    e = raised.value
    assert isinstance(e, RuntimeError)
    assert e.sigma.shape == (6,) and e.W.shape == (80, 6) and e.residual.shape == (6,)
    assert 0 <= e.converged < 6 and e.stats["converged"] == e.converged
    # The residuals returned are the true ones of the approximations.
    r = np.linalg.norm(A @ e.W.conj() - e.W * e.sigma, axis=0)
    assert np.abs(r - e.residual).max() <= 80 * VALUES * 2.0**-53 * np.linalg.norm(A, 2)
    assert np.all(e.residual[: e.converged] <= DEFAULT_TOL * e.sigma[0])
    assert np.any(e.residual[e.converged :] > DEFAULT_TOL * e.sigma[0])


def test_a_tolerance_below_rounding_stagnates_whatever_the_cap():
    # tol below what the product's rounding allows: the residuals stop at
    # the floor, and the call says so (not "raise max_products") long before
    # the cap, which it reports as no help.
    A = symmetric(60, seed=29)
    for cap in (None, 10**6):
        with pytest.raises(zentrova.TakagiNoConvergence, match=r"will not help") as raised:
            zentrova.takagi_k(A, 3, tol=1e-16, max_products=cap)
        e = raised.value
        assert e.stagnated
        assert e.stats["products"] < 20 * 60
        assert np.abs(e.W.conj().T @ e.W - np.eye(3)).max() <= 10 * 2.0**-53 * np.sqrt(60)
        assert e.sigma[0] <= np.linalg.norm(A, 2) * (1 + 60 * VALUES * 2.0**-53)
    with pytest.raises(zentrova.TakagiNoConvergence) as raised:
        zentrova.takagi_k(A, 6, max_products=12)
    assert not raised.value.stagnated


def test_sigint_stops_an_operator_before_its_next_product(sigint_raises, controls):
    calls = []

    def matmat(X):
        calls.append(1)
        if len(calls) == 3:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.3)  # time for the main thread to set the stop flag
        return A12 @ X

    with pytest.raises(KeyboardInterrupt):
        zentrova.takagi_k(operator(matmat), 3, tol=1e-15, max_products=10**6)
    assert len(calls) == 3
    assert controls[0].stopped


@pytest.mark.parametrize("form", ["hankel", "sparse", "dense"])
def test_sigint_stops_a_ready_made_product_before_its_next_product(sigint_once, controls, form):
    # The library multiplies on its own; the call still reads the stop flag
    # before each product, and ends early with no thread of it left behind.
    # An unreachable tolerance keeps it running until it is stopped.
    if form == "hankel":
        c = damped_exponentials(2**15 - 1, seed=29)
        call = lambda: zentrova.hankel_takagi(c, 6, tol=1e-15, max_products=10**5)
    elif form == "sparse":
        S = sparse_symmetric(3000, seed=30, density=0.01)
        call = lambda: zentrova.takagi_k(S, 6, tol=1e-15, max_products=10**5)
    else:
        A = symmetric(600, seed=31)
        call = lambda: zentrova.takagi_k(A, 6, tol=1e-15, max_products=10**5)
    threads = threading.active_count()
    with sigint_once(lambda: bool(controls)):
        with pytest.raises(KeyboardInterrupt):
            call()
    assert controls[0].stopped
    assert threading.active_count() == threads
