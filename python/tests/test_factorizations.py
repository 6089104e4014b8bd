"""zentrova.takagi and zentrova.tridiagonalize against numpy.linalg.svd and
against their definitions, A = W Sigma W^T and A = U T U^T, for every
layout and kind of input the package reads."""

import doctest
import inspect

import numpy as np
import pytest

import zentrova
from measures import (
    EPS,
    RESIDUAL,
    SEMI_ORTH,
    UNITARY,
    VALUES,
    residual_ratio,
    rounding_ratio,
    semi_orth_ratio,
    symmetric,
    unitary_ratio,
    values_ratio,
)

KINDS = ["random", "low_rank", "repeated", "graded"]


def assert_takagi(A, sigma, W):
    """The values against the SVD's, descending; W unitary; A = W Sigma W^T."""
    n = A.shape[0]
    assert sigma.shape == (n,) and sigma.dtype == np.float64
    assert np.all(np.diff(sigma) <= 0) and np.all(sigma >= 0)
    assert values_ratio(A, sigma) <= VALUES
    assert W.shape == (n, n) and W.dtype == np.complex128 and W.flags.f_contiguous
    assert unitary_ratio(W) <= UNITARY
    assert rounding_ratio(A, W, np.diag(sigma)) <= UNITARY


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n, p", [(2, None), (40, None), (96, 32), (60, 60), (31, 1)])
def test_takagi_is_a_factorization(kind, n, p):
    A = symmetric(n, seed=n, kind=kind)
    sigma, W = zentrova.takagi(A, p=p, seed=7)
    assert_takagi(A, sigma, W)


@pytest.mark.parametrize("n, seed", [(400, 1), (800, 3)])
def test_takagi_of_four_exact_clusters(n, seed):
    # Four values of multiplicity n/4 under a unitary from a QR factor: the
    # tridiagonal step's divide-and-conquer SVD of the bidiagonal did not
    # converge on these two (seen with the AVX2 kernels), and the
    # factorization failed; the QR iteration takes over there.
    rng = np.random.default_rng(seed)
    Q, _ = np.linalg.qr(rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n)))
    A = (Q * np.repeat([4.0, 3.0, 2.0, 1.0], n // 4)) @ Q.T
    A = (A + A.T) / 2
    sigma, W = zentrova.takagi(A)
    assert_takagi(A, sigma, W)


@pytest.mark.parametrize("kind", KINDS)
def test_takagi_values_alone(kind):
    A = symmetric(64, seed=3, kind=kind)
    sigma = zentrova.takagi(A, vectors=False, seed=7)
    assert isinstance(sigma, np.ndarray) and sigma.shape == (64,)
    assert values_ratio(A, sigma) <= VALUES


def test_takagi_partial_policy_gives_semi_orthogonal_vectors():
    A = symmetric(80, seed=5)
    sigma, W = zentrova.takagi(A, policy="partial", seed=7)
    assert values_ratio(A, sigma) <= VALUES
    assert semi_orth_ratio(W) <= SEMI_ORTH


@pytest.mark.parametrize("z", [3 - 4j, -2.0, 1j, 0.0])
def test_takagi_of_order_one(z):
    sigma, W = zentrova.takagi([[z]])
    assert sigma.shape == (1,) and W.shape == (1, 1)
    # A few roundings of one number: |z|, a square root of its phase.
    assert abs(sigma[0] - abs(z)) <= 4 * EPS * abs(z)
    assert abs(abs(W[0, 0]) - 1) <= 4 * EPS
    assert abs(W[0, 0] ** 2 * sigma[0] - z) <= 8 * EPS * abs(z)


def test_takagi_of_order_zero():
    sigma, W = zentrova.takagi(np.zeros((0, 0), dtype=complex))
    assert sigma.shape == (0,) and W.shape == (0, 0)


def test_takagi_of_zero_matrix():
    sigma, W = zentrova.takagi(np.zeros((12, 12)), seed=1)
    assert np.all(sigma == 0)
    assert unitary_ratio(W) <= UNITARY


def dense_tridiagonal(r):
    T = r.T
    n = r.a.shape[0]
    assert T.shape == (n, n) and np.array_equal(T, T.T)
    return T


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("kernels", ["blocked", "unblocked"])
@pytest.mark.parametrize("n, p", [(48, 8), (40, None), (6, 6), (4, 4), (5, 1)])
def test_full_reduction_is_unitary(kind, kernels, n, p):
    A = symmetric(n, seed=n + 1, kind=kind)
    r = zentrova.tridiagonalize(A, p, seed=11, policy="full", kernels=kernels)
    assert r.a.shape == (n,) and r.a.dtype == np.complex128
    assert r.b.shape == (n - 1,) and r.b.dtype == np.float64 and np.all(r.b >= 0)
    assert r.Q.flags.f_contiguous and r.P.flags.f_contiguous
    assert r.stats["order"] == n
    U = r.U
    assert unitary_ratio(U) <= UNITARY
    assert rounding_ratio(A, U, dense_tridiagonal(r)) <= UNITARY
    assert values_ratio(A, np.linalg.svd(r.T, compute_uv=False)) <= VALUES


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n, p", [(64, 8), (50, 5), (1, 1)])
def test_partial_reduction_is_semi_orthogonal(kind, n, p):
    A = symmetric(n, seed=n + 2, kind=kind)
    r = zentrova.tridiagonalize(A, p, seed=13)
    U = r.U
    assert semi_orth_ratio(U) <= SEMI_ORTH
    assert residual_ratio(A, U, dense_tridiagonal(r)) <= RESIDUAL


def test_result_unpacks_as_four_arrays():
    A = symmetric(8, seed=1)
    r = zentrova.tridiagonalize(A, 2, seed=1)
    a, b, Q, P = r
    assert a is r.a and b is r.b and Q is r.Q and P is r.P


def test_same_seed_repeats_exactly_and_another_seed_differs():
    A = symmetric(64, seed=2)
    first = zentrova.takagi(A, seed=(1, 2, 3, 5))
    again = zentrova.takagi(A, seed=(1, 2, 3, 5))
    assert all(np.array_equal(x, y) for x, y in zip(first, again))
    r1 = zentrova.tridiagonalize(A, 8, seed=99)
    r2 = zentrova.tridiagonalize(A, 8, seed=99)
    r3 = zentrova.tridiagonalize(A, 8, seed=100)
    assert all(np.array_equal(x, y) for x, y in zip(r1, r2))
    assert not np.array_equal(r1.Q, r3.Q)


def layouts(A):
    """The same symmetric matrix as the package may receive it: Fortran and
    C order, square blocks of larger arrays in either order (read in place
    with a leading dimension), a strided view and a misaligned copy (both
    copied first)."""
    n = A.shape[0]
    big_f = np.zeros((n + 3, n + 5), dtype=complex, order="F")
    big_f[1 : n + 1, 2 : n + 2] = A
    big_c = np.zeros((n + 5, n + 3), dtype=complex, order="C")
    big_c[2 : n + 2, 1 : n + 1] = A
    wide = np.zeros((2 * n, 2 * n), dtype=complex)
    wide[::2, ::2] = A
    # Off the alignment of a double: the only copy the extension itself
    # insists on (8-byte aligned complex numbers are read in place).
    raw = np.zeros(A.size * 16 + 4, dtype=np.uint8)
    misaligned = raw[4:].view(np.complex128).reshape(n, n)
    misaligned[...] = A
    return {
        "fortran": np.asfortranarray(A),
        "c": np.ascontiguousarray(A),
        "block_of_fortran": big_f[1 : n + 1, 2 : n + 2],
        "block_of_c": big_c[2 : n + 2, 1 : n + 1],
        "strided": wide[::2, ::2],
        "misaligned": misaligned,
    }


LAYOUTS = ["fortran", "c", "block_of_fortran", "block_of_c", "strided", "misaligned"]


@pytest.mark.parametrize("layout", LAYOUTS)
def test_every_layout_gives_the_fortran_result(layout):
    A = symmetric(24, seed=4)
    X = layouts(A)[layout]
    assert np.array_equal(X, A)
    reference = zentrova.takagi(A, seed=3, p=6)
    assert all(np.array_equal(x, y) for x, y in zip(zentrova.takagi(X, seed=3, p=6), reference))
    ref = zentrova.tridiagonalize(A, 6, seed=3)
    got = zentrova.tridiagonalize(X, 6, seed=3)
    assert all(np.array_equal(x, y) for x, y in zip(got, ref))


@pytest.mark.parametrize("layout, in_place", [("fortran", True), ("c", True),
                                               ("block_of_fortran", True), ("block_of_c", True),
                                               ("strided", False), ("misaligned", False)])
def test_copied_only_when_the_layout_needs_it(layout, in_place):
    X = layouts(symmetric(10, seed=4))[layout]
    assert (zentrova._functions._square_matrix(X) is X) == in_place


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
def test_real_input_is_the_complex_matrix(dtype):
    rng = np.random.default_rng(8)
    R = rng.integers(-9, 10, size=(20, 20))
    R = (R + R.T).astype(dtype)
    C = R.astype(np.complex128)
    got, want = zentrova.takagi(R, seed=2), zentrova.takagi(C, seed=2)
    assert all(np.array_equal(x, y) for x, y in zip(got, want))
    assert values_ratio(C, got[0]) <= VALUES
    got = zentrova.tridiagonalize(R, 4, seed=2)
    want = zentrova.tridiagonalize(C, 4, seed=2)
    assert all(np.array_equal(x, y) for x, y in zip(got, want))


def test_nested_lists_are_read():
    sigma, W = zentrova.takagi([[1, 2j], [2j, -1]], seed=1)
    assert_takagi(np.array([[1, 2j], [2j, -1]]), sigma, W)


def test_input_is_not_modified():
    A = symmetric(16, seed=6)
    before = A.copy()
    zentrova.takagi(A, seed=1)
    zentrova.tridiagonalize(A, 4, seed=1)
    assert np.array_equal(A, before)


def test_version_is_the_library_version():
    parts = zentrova.__version__.split(".")
    assert len(parts) == 3 and all(x.isdigit() for x in parts)


def computed_inverse(n, condition, seed):
    """inv(B), B = X diag(s) X^T exactly symmetric with X unitary and s from
    1 down to 1/condition: symmetric in exact arithmetic only, its rounding
    (about condition * eps relative) above the symmetry tolerance."""
    rng = np.random.default_rng(seed)
    X = np.linalg.qr(rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n)))[0]
    B = (X * np.geomspace(1.0, 1.0 / condition, n)) @ X.T
    return np.linalg.inv(np.tril(B) + np.tril(B, -1).T)


@pytest.mark.parametrize("n", [40, 64])
def test_symmetrize_factors_a_computed_inverse(n):
    C = computed_inverse(n, 1e6, seed=n)
    with pytest.raises(ValueError, match="not symmetric"):
        zentrova.takagi(C)
    S = (C + C.T) / 2
    sigma, W = zentrova.takagi(C, symmetrize=True, seed=5)
    assert_takagi(S, sigma, W)
    # The factorization of (A + A^T)/2 itself, bit for bit.
    assert all(np.array_equal(x, y) for x, y in zip((sigma, W), zentrova.takagi(S, seed=5)))
    r = zentrova.tridiagonalize(C, 8, symmetrize=True, seed=5, policy="full")
    assert unitary_ratio(r.U) <= UNITARY
    assert rounding_ratio(S, r.U, dense_tridiagonal(r)) <= UNITARY
    again = zentrova.tridiagonalize(S, 8, seed=5, policy="full")
    assert all(np.array_equal(x, y) for x, y in zip(r, again))


def test_symmetrize_keeps_entries_near_overflow_finite():
    # A + A^T would overflow on the diagonal; (A + A^T)/2 does not.
    A = np.diag([1.5e308, 3.0, 2.0, 1.0]).astype(complex)
    A[2, 1] = 0.5j
    sigma = zentrova.takagi(A, symmetrize=True, vectors=False, seed=1)
    assert np.all(np.isfinite(sigma))
    assert abs(sigma[0] - 1.5e308) <= 4 * 4 * EPS * 1.5e308


@pytest.mark.parametrize("vectors", [True, False])
@pytest.mark.parametrize("gap", [4.0, 1e6])
def test_unchecked_takagi_factors_the_lower_triangle(gap, vectors):
    L = symmetric(24, seed=9)
    A = L.copy()
    upper = np.triu_indices(24, 1)
    A[upper] += gap * 2 * 24 * EPS * np.abs(L).max() * (1 + 1j)
    with pytest.raises(ValueError, match="not symmetric"):
        zentrova.takagi(A, vectors=vectors)
    got = zentrova.takagi(A, vectors=vectors, check_symmetric=False, seed=6)
    want = zentrova.takagi(L, vectors=vectors, seed=6)
    if vectors:
        assert_takagi(L, *got)
        assert all(np.array_equal(x, y) for x, y in zip(got, want))
    else:
        assert np.array_equal(got, want)


def documented_block_size(n):
    """The default block size as the docstrings state it."""
    if n >= 1024 and n % 64 == 0:
        return 64
    if n % 32 == 0:
        return 32
    return max(d for d in range(1, min(n, 64) + 1) if n % d == 0)


@pytest.mark.parametrize(
    "n", [1, 7, 40, 64, 67, 96, 100, 1000, 1021, 1024, 1056, 1088, 2048, 3000, 4096]
)
def test_library_block_size_is_the_documented_one(n):
    assert zentrova._zentrova.block_size(n) == documented_block_size(n)


@pytest.mark.parametrize("n", [40, 67, 96, 100])
def test_functions_default_to_the_documented_block_size(n):
    A = symmetric(n, seed=n)
    p = documented_block_size(n)
    default = zentrova.takagi(A, seed=8, vectors=False)
    assert np.array_equal(default, zentrova.takagi(A, seed=8, vectors=False, p=p))
    default = zentrova.tridiagonalize(A, seed=8)
    explicit = zentrova.tridiagonalize(A, p, seed=8)
    assert all(np.array_equal(x, y) for x, y in zip(default, explicit))


@pytest.mark.parametrize("function", [zentrova.tridiagonalize, zentrova.takagi])
def test_docstring_documents_every_option_and_the_default_block_size(function):
    doc = function.__doc__
    parameters = doc.split("Parameters\n    ----------\n")[1].split("Returns\n")[0]
    for name in inspect.signature(function).parameters:
        assert f"\n    {name} : " in "\n" + parameters, name
    stated = " ".join(parameters.split())
    assert ("64 when n >= 1024 and 64 divides n, else 32 when 32 divides n, else the largest "
            "divisor of n up to 64") in stated


@pytest.mark.parametrize("function", [zentrova.tridiagonalize, zentrova.takagi])
def test_docstring_examples_run(function):
    finder = doctest.DocTestFinder(recurse=False)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in finder.find(function, function.__name__, globs={}):
        runner.run(test)
    assert runner.summarize(verbose=False).attempted > 0
    assert runner.summarize(verbose=False).failed == 0
