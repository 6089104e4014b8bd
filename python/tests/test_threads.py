"""The GIL is released while zentrova computes: another Python thread runs
during a call, and calls in two threads at once give what they give one
after another. A signal during a call from the main thread interrupts it:
the call stops early and the exception arrives."""

import os
import signal
import sys
import threading
import time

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


# Calls of several seconds (n = 1024: takagi about 5 s, tridiagonalize about
# 2 s on one core).
LONG_CALLS = {
    "takagi": lambda A: zentrova.takagi(A, seed=5, threads=1),
    "tridiagonalize": lambda A: zentrova.tridiagonalize(A, 32, seed=5, threads=1),
}


@pytest.mark.parametrize("function", sorted(LONG_CALLS))
def test_sigint_stops_a_long_call_early(function, sigint_once, controls):
    # SIGINT is sent to the process, as Ctrl-C sends it, once the call has
    # reported progress. The library then ends the call at its next check:
    # `stopped` says it returned early, and for takagi no stage after the
    # reduction was entered, so the interrupt did not wait for the end.
    A = symmetric(1024, seed=3)
    with sigint_once(lambda: controls and controls[0].reports > 0):
        with pytest.raises(KeyboardInterrupt):
            LONG_CALLS[function](A)
    (control,) = controls
    assert control.stopped
    assert control.reports > 0
    if function == "takagi":
        assert control.stages == 1
    # The next call runs to its end and is right.
    B = symmetric(64, seed=4)
    assert values_ratio(B, zentrova.takagi(B, vectors=False)) <= VALUES
    assert controls[1].stopped is False


def test_a_handler_that_does_not_raise_lets_the_call_finish(controls):
    # A signal whose handler returns is handled during the wait, and the
    # call carries on to its result.
    seen = []
    before = signal.signal(signal.SIGUSR1, lambda signum, frame: seen.append(signum))
    try:
        A = symmetric(512, seed=6)

        def signal_once_running():
            while not (controls and controls[0].reports > 0):
                time.sleep(0.001)
            os.kill(os.getpid(), signal.SIGUSR1)

        sender = threading.Thread(target=signal_once_running)
        sender.start()
        sigma = zentrova.takagi(A, vectors=False, seed=5, threads=1)
        sender.join()
    finally:
        signal.signal(signal.SIGUSR1, before)
    assert seen == [signal.SIGUSR1]
    assert not controls[0].stopped
    assert values_ratio(A, sigma) <= VALUES


def test_errors_of_the_worker_reach_the_caller():
    # An entry that is not finite passes the package when the symmetry check
    # is off, and is refused by the extension, in the worker thread.
    A = symmetric(8, seed=7)
    A[3, 3] = np.nan
    with pytest.raises(ValueError, match="not finite"):
        zentrova.takagi(A, check_symmetric=False)
