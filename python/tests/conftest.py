"""Fixtures of the tests of interrupts (test_threads.py, test_takagi_k.py)."""

import contextlib
import os
import signal
import threading
import time

import pytest

from zentrova import _zentrova


@pytest.fixture
def sigint_raises():
    """SIGINT with Python's own handler, which raises KeyboardInterrupt."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)


@pytest.fixture
def controls(monkeypatch):
    """The CallControl of every call the package makes, in order."""
    made = []
    real = _zentrova.CallControl

    def make():
        made.append(real())
        return made[-1]

    monkeypatch.setattr(_zentrova, "CallControl", make)
    return made


@pytest.fixture
def sigint_once(sigint_raises):
    """sigint_once(ready): a context in which SIGINT is sent to the process,
    as Ctrl-C sends it, once ready() holds (polled every millisecond), unless
    the context has ended by then."""

    @contextlib.contextmanager
    def context(ready):
        ended = threading.Event()

        def send():
            while not ended.is_set() and not ready():
                time.sleep(0.001)
            if not ended.is_set():
                os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=send)
        sender.start()
        try:
            yield
        finally:
            ended.set()
            sender.join()

    return context
