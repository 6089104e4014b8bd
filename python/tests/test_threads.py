"""The GIL is released while zentrova computes: another Python thread runs
during a call, and calls in two threads at once give what they give one
after another."""

import sys
import threading

import numpy as np
import pytest

import zentrova
from zentrova import _zentrova
from measures import VALUES, symmetric, values_ratio

OPTIONS = dict(use_seed=True, seed=[1, 2, 3, 5], policy=_zentrova.FULL, kernels=0, threads=1)


@pytest.fixture
def long_switch_interval():
    """A thread that holds the GIL keeps it for 100 s of bytecode unless it
    lets go itself, so another thread can run only where the GIL is
    released."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    yield
    sys.setswitchinterval(before)


def started_call(call):
    """Starts `call` in a thread; returns the thread, the event it sets just
    before the call and the list that receives the result."""
    started, result = threading.Event(), []

    def run():
        started.set()
        result.append(call())

    thread = threading.Thread(target=run)
    thread.start()
    started.wait()
    return thread, result


ENTRIES = {
    "zcstkf": lambda A: _zentrova.zcstkf(A, True, 0, **OPTIONS),
    "zcstrdx": lambda A: _zentrova.zcstrdx(
        A, 10, np.asfortranarray(np.eye(A.shape[0], 10, dtype=complex)), **OPTIONS
    ),
}


@pytest.mark.parametrize("entry", sorted(ENTRIES))
def test_another_thread_runs_during_a_call(entry, long_switch_interval):
    # The waiting main thread wakes once the caller lets the GIL go; were it
    # held through the call, the main thread would run only after the
    # result had been stored.
    A = symmetric(400, seed=1)
    thread, result = started_call(lambda: ENTRIES[entry](A))
    during = len(result)
    thread.join()
    assert during == 0 and len(result) == 1


@pytest.mark.parametrize("function", ["takagi", "tridiagonalize"])
def test_concurrent_calls_equal_sequential_ones(function):
    matrices = [symmetric(160, seed=s) for s in (1, 2)]
    call = {
        "takagi": lambda A: zentrova.takagi(A, seed=21, threads=1),
        "tridiagonalize": lambda A: tuple(zentrova.tridiagonalize(A, 16, seed=21, threads=1)),
    }[function]
    sequential = [call(A) for A in matrices]
    barrier = threading.Barrier(2)
    results = [None, None]

    def run(k):
        barrier.wait()
        results[k] = call(matrices[k])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, sequential):
        assert all(np.array_equal(x, y) for x, y in zip(got, want))
    if function == "takagi":
        assert all(values_ratio(A, r[0]) <= VALUES for A, r in zip(matrices, results))


def loaded_openblas_is_sequential():
    """Whether an OpenBLAS mapped into this process reports itself as the
    single-threaded build (openblas_get_parallel() == 0); False without one."""
    import ctypes

    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "libopenblas" in line}
    for path in paths:
        if ctypes.CDLL(path).openblas_get_parallel() == 0:
            return True
    return False


def test_library_finds_the_blas_it_runs_on():
    # The extension's BLAS is not in the interpreter's global scope; the
    # library must still see it, or it would let two threads into a BLAS
    # that cannot take them.
    zentrova.takagi([[1.0]])
    assert _zentrova.blas_serialized() == loaded_openblas_is_sequential()
