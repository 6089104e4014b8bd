"""Every argument zentrova refuses, with the exception and message a user
sees, and the allocation failure of the library as MemoryError."""

import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zentrova
from zentrova import _zentrova
from measures import EPS, symmetric

A8 = symmetric(8, seed=1)


def with_entry(i, j, value):
    A = A8.copy()
    A[i, j] = value
    return A


def both(A, **kwargs):
    """A call of each function with the same matrix and keywords."""
    return [
        lambda: zentrova.tridiagonalize(A, **kwargs),
        lambda: zentrova.takagi(A, **kwargs),
    ]


# (name, matrix, keywords, exception, message)
REFUSED = [
    ("one_dimensional", np.ones(4), {}, ValueError, "2-D array, not 1-D"),
    ("three_dimensional", np.ones((2, 2, 2)), {}, ValueError, "2-D array, not 3-D"),
    ("scalar", 3.0, {}, ValueError, "2-D array, not 0-D"),
    ("not_square", np.ones((3, 4)), {}, ValueError, "square, not 3 x 4"),
    ("strings", np.array([["a", "b"], ["b", "a"]]), {}, TypeError, "must hold numbers"),
    ("objects", np.array([[None, 1], [1, None]]), {}, TypeError, "must hold numbers"),
    ("booleans", np.eye(2, dtype=bool), {}, TypeError, "must hold numbers"),
    ("nan_on_diagonal", with_entry(3, 3, np.nan), {}, ValueError, "not finite"),
    ("inf_off_diagonal", with_entry(5, 1, np.inf), {}, ValueError, "not finite"),
    ("complex_nan", with_entry(0, 7, complex(0, np.nan)), {}, ValueError, "not finite"),
    ("not_symmetric", with_entry(6, 2, 5.0), {}, ValueError, "not symmetric"),
    ("hermitian", A8 + 1j * np.triu(np.ones((8, 8)), 1) - 1j * np.tril(np.ones((8, 8)), -1),
     {}, ValueError, "not symmetric"),
    ("p_zero", A8, {"p": 0}, ValueError, "positive divisor of n = 8, not 0"),
    ("p_not_divisor", A8, {"p": 3}, ValueError, "positive divisor of n = 8, not 3"),
    ("p_too_large", A8, {"p": 16}, ValueError, "positive divisor of n = 8, not 16"),
    ("p_not_integer", A8, {"p": 2.0}, TypeError, "p must be an integer"),
    ("seed_negative", A8, {"seed": -1}, ValueError, r"seed must lie in \[0, 2\*\*47\)"),
    ("seed_too_large", A8, {"seed": 2**47}, ValueError, r"seed must lie in \[0, 2\*\*47\)"),
    ("seed_short", A8, {"seed": (1, 2, 3)}, ValueError, "four integers in 0..4095"),
    ("seed_even", A8, {"seed": (1, 2, 3, 4)}, ValueError, "four integers in 0..4095"),
    ("seed_out_of_range", A8, {"seed": (1, 2, 4096, 5)}, ValueError, "four integers"),
    ("seed_float", A8, {"seed": (1, 2, 3.0, 5)}, TypeError, "seed element must be an integer"),
    ("policy", A8, {"policy": "fast"}, ValueError, "policy must be one of"),
    ("kernels", A8, {"kernels": "level3"}, ValueError, "kernels must be one of"),
    ("threads_zero", A8, {"threads": 0}, ValueError, "threads must be at least 1"),
    ("threads_text", A8, {"threads": "2"}, TypeError, "threads must be an integer"),
]


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
@pytest.mark.parametrize(
    "matrix, kwargs, error, message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED]
)
def test_refused(call, matrix, kwargs, error, message):
    with pytest.raises(error, match=message):
        both(matrix, **kwargs)[call]()


SEED_ACCEPTED = (
    r"seed must be None, an integer in \[0, 2\*\*47\) or a sequence of four integers "
    r"in 0\.\.4095, the last odd; not "
)

# Options refused whatever the order of A. (name, keywords, exception, message)
REFUSED_OPTIONS = [
    ("threads_beyond_int", {"threads": 10**10}, ValueError,
     r"threads must be at most 2\*\*31 - 1 \(a C int\), not 10000000000"),
    ("threads_just_beyond_int", {"threads": 2**31}, ValueError, r"at most 2\*\*31 - 1"),
    ("threads_negative", {"threads": -2}, ValueError, "threads must be at least 1"),
    ("threads_float", {"threads": 2.0}, TypeError, "threads must be an integer, not float"),
    ("threads_bool", {"threads": True}, TypeError, "threads must be an integer, not bool"),
    ("seed_float", {"seed": 1.5}, TypeError, SEED_ACCEPTED + "float"),
    ("seed_string", {"seed": "1235"}, TypeError, SEED_ACCEPTED + "str"),
    ("seed_bool", {"seed": True}, TypeError, SEED_ACCEPTED + "bool"),
    ("seed_set", {"seed": {1, 2, 3, 5}}, TypeError, SEED_ACCEPTED + "set"),
    ("seed_complex", {"seed": 1j}, TypeError, SEED_ACCEPTED + "complex"),
    ("seed_numpy_float", {"seed": np.float64(3)}, TypeError, SEED_ACCEPTED + "float64"),
    ("seed_element_beyond_int", {"seed": (1, 2, 3, 2**40 + 1)}, ValueError, "four integers"),
    ("seed_array_float", {"seed": np.array([1.0, 2.0, 3.0, 5.0])}, TypeError,
     "seed element must be an integer, not float64"),
    ("p_bool", {"p": True}, TypeError, "p must be an integer, not bool"),
    ("p_string", {"p": "4"}, TypeError, "p must be an integer, not str"),
    ("p_negative", {"p": -4}, ValueError, "positive divisor of n = ., not -4"),
    ("policy_integer", {"policy": 1}, TypeError,
     r"policy must be one of \['full', 'partial'\], not int"),
    ("policy_list", {"policy": ["full"]}, TypeError, "policy must be one of .*, not list"),
    ("policy_case", {"policy": "Full"}, ValueError, "policy must be one of .*, not 'Full'"),
    ("kernels_none", {"kernels": None}, TypeError,
     r"kernels must be one of \['blocked', 'unblocked'\], not NoneType"),
]


@pytest.mark.parametrize("n", [8, 0])
@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
@pytest.mark.parametrize(
    "kwargs, error, message", [r[1:] for r in REFUSED_OPTIONS], ids=[r[0] for r in REFUSED_OPTIONS]
)
def test_option_refused(n, call, kwargs, error, message):
    with pytest.raises(error, match=message):
        both(A8[:n, :n], **kwargs)[call]()


# Every boolean option of each function, and values that Python would
# read as true or false but that are not booleans.
BOOLEAN_OPTIONS = [
    ("tridiagonalize", "check_symmetric"),
    ("tridiagonalize", "symmetrize"),
    ("takagi", "check_symmetric"),
    ("takagi", "symmetrize"),
    ("takagi", "vectors"),
]
NOT_BOOLEANS = [("no", "str"), ("", "str"), (0, "int"), (1, "int"), (None, "NoneType"),
                (1.0, "float"), (np.array(True), "ndarray"), ([True], "list")]


@pytest.mark.parametrize("function, option", BOOLEAN_OPTIONS)
@pytest.mark.parametrize("value, kind", NOT_BOOLEANS, ids=[repr(v[0]) for v in NOT_BOOLEANS])
def test_boolean_option_takes_only_booleans(function, option, value, kind):
    with pytest.raises(TypeError, match=rf"^{option} must be True or False, not {kind} "):
        getattr(zentrova, function)(A8, **{option: value})


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
@pytest.mark.parametrize("false, true", [(False, True), (np.False_, np.True_)],
                         ids=["bool", "numpy_bool"])
def test_check_symmetric_takes_python_and_numpy_booleans(call, false, true):
    with pytest.raises(ValueError, match="not symmetric"):
        both(perturbed(4.0), check_symmetric=true)[call]()
    both(perturbed(4.0), check_symmetric=false)[call]()


@pytest.mark.parametrize("false, true", [(False, True), (np.False_, np.True_)],
                         ids=["bool", "numpy_bool"])
def test_vectors_takes_python_and_numpy_booleans(false, true):
    values = zentrova.takagi(A8, vectors=false, seed=4)
    assert isinstance(values, np.ndarray) and values.shape == (8,)
    sigma, W = zentrova.takagi(A8, vectors=true, seed=4)
    assert W.shape == (8, 8)


@pytest.mark.parametrize("vectors", [True, False])
@pytest.mark.parametrize("dtype", [np.complex128, np.float64, np.int32])
def test_order_zero_gives_empty_results_in_both_functions(dtype, vectors):
    Z = np.zeros((0, 0), dtype=dtype)
    r = zentrova.tridiagonalize(Z)
    for x, shape, kind in zip(r, [(0,), (0,), (0, 0), (0, 0)],
                              [np.complex128, np.float64, np.complex128, np.complex128]):
        assert x.shape == shape and x.dtype == kind and x.flags.f_contiguous
    assert r.U.shape == r.T.shape == (0, 0) and r.T.dtype == np.complex128
    assert set(r.stats.values()) == {0}
    assert set(r.stats) == set(zentrova.tridiagonalize(A8, 2, seed=1).stats)
    got = zentrova.takagi(Z, vectors=vectors)
    sigma, W = got if vectors else (got, None)
    assert sigma.shape == (0,) and sigma.dtype == np.float64
    if vectors:
        assert W.shape == (0, 0) and W.dtype == np.complex128 and W.flags.f_contiguous


def perturbed(factor):
    """A8 with one pair of entries apart by `factor` times the symmetry
    tolerance 2 n eps max|A| (componentwise)."""
    A = A8.copy()
    largest = np.maximum(np.abs(A.real), np.abs(A.imag)).max()
    A[4, 1] += factor * 2 * 8 * EPS * largest
    return A


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
def test_symmetry_tolerance_is_the_stated_one(call):
    both(perturbed(0.5))[call]()
    with pytest.raises(ValueError, match="not symmetric"):
        both(perturbed(4.0))[call]()


def numbers_after(label, message):
    """The number printed after `label = ` in `message`."""
    found = re.search(re.escape(label) + r" = ([0-9.e+-]+)", message)
    assert found, message
    return float(found.group(1))


def parts(X):
    return np.maximum(np.abs(X.real), np.abs(X.imag))


def computed_inverse(n, condition, seed):
    """inv(B) for B = X diag(s) X^T exactly symmetric, X unitary and s from
    1 down to 1/condition: symmetric in exact arithmetic, but the rounding
    of the inverse is about condition * eps relative, far above the
    symmetry tolerance."""
    rng = np.random.default_rng(seed)
    X = np.linalg.qr(rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n)))[0]
    B = (X * np.geomspace(1.0, 1.0 / condition, n)) @ X.T
    return np.linalg.inv(np.tril(B) + np.tril(B, -1).T)


ASYMMETRIC = {
    "four_tolerances": lambda: perturbed(4.0),
    "thousand_tolerances": lambda: perturbed(1000.0),
    "inverse_condition_1e6": lambda: computed_inverse(40, 1e6, seed=3),
}


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
@pytest.mark.parametrize("matrix", sorted(ASYMMETRIC))
def test_asymmetry_message_gives_measure_tolerance_and_remedy(call, matrix):
    A = ASYMMETRIC[matrix]()
    n = A.shape[0]
    with pytest.raises(ValueError) as refused:
        both(A)[call]()
    message = str(refused.value)
    asymmetry = parts(A - A.T).max()
    tolerance = 2 * n * EPS * parts(A).max()
    assert asymmetry > tolerance
    # Printed to four significant digits.
    assert numbers_after("max |A[i,j] - A[j,i]|", message) == pytest.approx(asymmetry, rel=1e-3)
    assert numbers_after("2 n eps max |A[i,j]|", message) == pytest.approx(tolerance, rel=1e-3)
    assert "symmetrize=True" in message and "check_symmetric=False" in message


def hermitian(n, seed, rounding=0.0):
    """X + X^H for a complex Gaussian X, its upper triangle moved off A^H
    by `rounding` symmetry tolerances (Hermitian within the tolerance
    while below 1)."""
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n))
    A = X + X.conj().T
    A[0, n - 1] += rounding * 2 * n * EPS * parts(A).max()
    return A


HERMITIAN = {
    "exact": lambda: hermitian(8, seed=4),
    "within_rounding": lambda: hermitian(30, seed=5, rounding=0.5),
}


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
@pytest.mark.parametrize("matrix", sorted(HERMITIAN))
def test_hermitian_matrix_is_named_with_the_way_on(call, matrix):
    """A = A^H but not A^T: the refusal says it is Hermitian and points to an
    eigendecomposition, and symmetrize only for the symmetric part."""
    A = HERMITIAN[matrix]()
    with pytest.raises(ValueError) as refused:
        both(A)[call]()
    message = str(refused.value)
    assert message.startswith("A is Hermitian"), message
    assert "needs A = A^T" in message and "numpy.linalg.eigh" in message
    assert "only if the symmetric part" in message and "symmetrize=True" in message
    # The measure is A's distance from A^H, with the library's tolerance.
    n = A.shape[0]
    tolerance = 2 * n * EPS * parts(A).max()
    assert numbers_after("max |A[i,j] - conj(A[j,i])|", message) == pytest.approx(
        parts(A - A.conj().T).max(), rel=1e-3, abs=1e-300)
    assert numbers_after("2 n eps max |A[i,j]|", message) == pytest.approx(tolerance, rel=1e-3)


def test_a_matrix_neither_symmetric_nor_hermitian_keeps_the_asymmetry_message():
    A = hermitian(30, seed=5, rounding=4.0)
    for call in both(A):
        with pytest.raises(ValueError, match="A is not symmetric: max") as refused:
            call()
        assert "Hermitian" not in str(refused.value)


@pytest.mark.parametrize("call", [0, 1], ids=["tridiagonalize", "takagi"])
def test_symmetrized_inverse_is_taken(call):
    A = computed_inverse(40, 1e6, seed=3)
    before = A.copy()
    both(A, symmetrize=True, seed=2)[call]()
    assert np.array_equal(A, before)


def test_symmetrize_still_refuses_entries_that_are_not_finite():
    for call in both(with_entry(2, 5, np.nan), symmetrize=True):
        with pytest.raises(ValueError, match="not finite"):
            call()


def test_unchecked_reduction_takes_a_matrix_the_check_refuses():
    r = zentrova.tridiagonalize(perturbed(4.0), 2, seed=1, check_symmetric=False)
    assert r.a.shape == (8,)


def test_extension_refuses_what_it_cannot_read_in_place():
    S = np.zeros((8, 2), dtype=complex, order="F")
    options = dict(use_seed=True, seed=[0, 0, 0, 1], policy=0, kernels=0, threads=0)
    for A in [A8.real.copy(), A8[::2, ::2], A8[:, :4]]:
        with pytest.raises(ValueError, match="needs a square complex128 array"):
            _zentrova.zcstkf(A, True, 0, **options)
    with pytest.raises(ValueError, match="n x p complex128 array in Fortran order"):
        _zentrova.zcstrdx(A8, 2, np.ascontiguousarray(S), **options)
    with pytest.raises(ValueError, match=r"argument 4 is illegal \(INFO = -4\)"):
        _zentrova.zcstrdx(A8, 3, np.zeros((8, 3), dtype=complex, order="F"), **options)
    with pytest.raises(ValueError, match=r"INFO = -9"):
        _zentrova.zcstkf(A8, True, 0, **dict(options, policy=7))


# Runs in a child process: it limits its own address space to what is in
# use plus `headroom` bytes, so that the library's working storage cannot be
# obtained while the arrays the extension allocates still can.
MEMORY_CHILD = textwrap.dedent(
    """
    import resource, sys
    import numpy as np
    import zentrova
    from zentrova import _zentrova

    which, n = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(1)
    X = rng.standard_normal((n, n)) + 1j * rng.standard_normal((n, n))
    A = np.asfortranarray(X + X.T)
    options = dict(use_seed=True, seed=[0, 0, 0, 1], policy=0, kernels=0, threads=0)
    small = np.asfortranarray(A[:32, :32])
    zentrova.takagi(small, vectors=False)  # the BLAS's own buffers, once
    zentrova.tridiagonalize(small, 32)
    if which == "takagi":
        headroom = 1 << 20  # sigma alone; the values need n^2 complex numbers or more
        call = lambda: zentrova.takagi(A, vectors=False)
    else:
        # (Only here: the QR's temporaries, freed, would leave room for
        # the factorization's storage below the limit.)
        S = np.asfortranarray(np.linalg.qr(X[:, :n])[0])
        outputs = 2 * n * n * 16 + n * 24  # Q, P, a, b
        headroom = outputs + _zentrova.work_bytes(n, n) // 4
        call = lambda: _zentrova.zcstrdx(A, n, S, **options)
    with open("/proc/self/status") as f:
        vm = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (vm + headroom, resource.RLIM_INFINITY))
    try:
        call()
        print("no error")
    except MemoryError as e:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)
        sigma = zentrova.takagi(small, vectors=False)  # the process goes on
        print("MemoryError:", e, sigma.shape)
    """
)


@pytest.mark.parametrize("which, routine", [("takagi", "zcstkf"), ("reduce", "zcstrdx")])
def test_allocation_failure_is_memory_error(which, routine):
    # One malloc arena: a call from the main thread computes in a worker
    # thread, whose arena reserves address space that later allocations of
    # any thread can take without growing it, past the child's limit.
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_CHILD, which, "600"],
        capture_output=True, text=True, env=dict(os.environ, MALLOC_ARENA_MAX="1"), timeout=300,
    )
    assert done.returncode == 0, done.stderr
    # The library's set-up routines print the allocation that failed first.
    assert done.stdout.splitlines()[-1] == (
        f"MemoryError: {routine}: could not obtain its working storage (32,)"
    ), done.stderr
