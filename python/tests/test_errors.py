"""Every argument zentrova refuses, with the exception and message a user
sees, and the allocation failure of the library as MemoryError."""

import os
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


def test_reduction_of_order_zero_is_refused():
    with pytest.raises(ValueError, match="at least 1 x 1"):
        zentrova.tridiagonalize(np.zeros((0, 0)))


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
    S = np.asfortranarray(np.linalg.qr(X[:, :n])[0])
    options = dict(use_seed=True, seed=[0, 0, 0, 1], policy=0, kernels=0, threads=0)
    small = np.asfortranarray(A[:32, :32])
    zentrova.takagi(small, vectors=False)  # the BLAS's own buffers, once
    zentrova.tridiagonalize(small, 32)
    if which == "takagi":
        headroom = 4 << 20  # sigma alone; the values need 2 n^2 complex numbers
        call = lambda: zentrova.takagi(A, vectors=False)
    else:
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
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_CHILD, which, "600"],
        capture_output=True, text=True, env=dict(os.environ), timeout=300,
    )
    assert done.returncode == 0, done.stderr
    # The library's set-up routines print the allocation that failed first.
    assert done.stdout.splitlines()[-1] == (
        f"MemoryError: {routine}: could not obtain its working storage (32,)"
    ), done.stderr
