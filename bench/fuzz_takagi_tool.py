#!/usr/bin/env python3
"""A mutation fuzzer for ZentrovaTakagi.

Takes valid Matrix Market files of every accepted form (array and
coordinate; real, integer, complex and pattern; symmetric and general),
mutates them at random (byte flips, inserted bytes and tokens, deleted and
duplicated ranges, numbers swapped for extreme ones), gzip-compresses some
(and damages half of those), and runs the tool on each under a timeout, on
the file or (some) on its standard input, with W, T and the values asked
for as files in a directory of the case's own. A case fails when the run

  - is ended by a signal, or exits with a status other than 0, 1 or 2;
  - runs past the timeout (a hang), unless its size line declares an order
    so large that the computation itself takes that long ("slow"), or one
    whose storage AddressSanitizer's caps refuse ("capped": its operator
    new reports instead of throwing; the tests cover such a size in the
    plain build, under an address-space limit);
  - leaves a sanitizer report (AddressSanitizer, LeakSanitizer, UBSan's
    "runtime error") on standard error;
  - writes anything after an error: exit status not 0 with output on
    standard output or an output file in the directory;
  - leaves a temporary file (.NAME.zentrova-tmp-XXXXXX), or, on success,
    lacks an output it was asked for.

Run it against the sanitizer build (.ci/check's build-asan):

    bench/fuzz_takagi_tool.py build-asan/ZentrovaTakagi --cases 5000 --seed 1

Failing inputs are kept in --keep (default: fuzz-findings/) with the
command line and the reason; the exit status is 1 when any case failed.
"""

import argparse
import concurrent.futures
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# The order of the matrices the mutations start from: small, so that a run
# takes milliseconds even under the sanitizers.
SEED_ORDERS = (1, 2, 3, 5)
# A declared order above this may take longer than the timeout to factor:
# a timeout of such a case is the computation, not a hang.
SLOW_ORDER = 600
# Tokens that probe the number and index parsers.
EXTREMES = [
    b"0", b"-0", b"1e308", b"1e400", b"-1e400", b"4.9e-324", b"nan", b"inf", b"-inf",
    b"9223372036854775807", b"9223372036854775808", b"-9223372036854775809",
    b"2147483647", b"2147483648", b"99999999999999999999", b"0x10", b"1e", b"+", b"-",
    b".", b"%", b"%%MatrixMarket", b"\x00", b"\r", b"\t", b" ", b"\n", b"\xff\xfe",
    b"1,5", b"coordinate", b"array", b"pattern", b"hermitian", b"skew-symmetric",
]
# The sanitizer's caps on one allocation and on the process's memory.
ALLOCATION_CAP_MB = 512
RSS_CAP_MB = 3000
CAPPED = re.compile(rb"allocator is out of memory|allocation-size-too-big|RSS limit exceeded|"
                    rb"requested allocation size")
SANITIZER = re.compile(rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                       rb"UndefinedBehaviorSanitizer")


def matrix(n, rng, real, integer):
    """A complex symmetric matrix of order n as a dict (i, j) -> (re, im)."""
    a = {}
    for j in range(n):
        for i in range(j, n):
            if rng.random() < 0.3:
                continue
            if integer:
                z = (rng.randint(-9, 9), 0)
            else:
                z = (rng.uniform(-2, 2), 0.0 if real else rng.uniform(-2, 2))
            a[(i, j)] = a[(j, i)] = z
    return a


def market(n, rng, fmt, field, symmetry):
    """The text of a valid file of a random symmetric matrix of order n."""
    real, integer = field in ("real", "pattern"), field == "integer"
    a = matrix(n, rng, real, integer)
    if field == "pattern":
        a = {k: (1, 0) for k in a}

    def value(z):
        if field == "pattern":
            return ""
        if field == "integer":
            return " %d" % z[0]
        if field == "real":
            return " %.17g" % z[0]
        return " %.17g %.17g" % z

    lines = ["%%%%MatrixMarket matrix %s %s %s" % (fmt, field, symmetry), "% a comment"]
    positions = [(i, j) for j in range(n) for i in range(j if symmetry == "symmetric" else 0, n)]
    if fmt == "array":
        lines.append("%d %d" % (n, n))
        lines += [value(a.get(p, (0, 0))).strip() for p in positions]
    else:
        entries = [p for p in positions if p in a]
        rng.shuffle(entries)
        lines.append("%d %d %d" % (n, n, len(entries)))
        lines += ["%d %d%s" % (i + 1, j + 1, value(a[(i, j)])) for i, j in entries]
    return ("\n".join(lines) + "\n").encode()


def seeds(rng):
    out = []
    for n in SEED_ORDERS:
        for symmetry in ("symmetric", "general"):
            for field in ("real", "integer", "complex"):
                out.append(market(n, rng, "array", field, symmetry))
            for field in ("real", "integer", "complex", "pattern"):
                out.append(market(n, rng, "coordinate", field, symmetry))
    return out


def mutate(data, rng):
    """One to four random edits of the bytes."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(7)
        at = rng.randrange(len(data) + 1)
        if kind == 0 and data:  # flip a bit
            k = rng.randrange(len(data))
            data[k] ^= 1 << rng.randrange(8)
        elif kind == 1:  # insert random bytes
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif kind == 2:  # insert an extreme token
            data[at:at] = rng.choice(EXTREMES)
        elif kind == 3 and data:  # delete a range
            data[at:at + rng.randint(1, 16)] = b""
        elif kind == 4 and data:  # duplicate a range (a repeated line, say)
            piece = data[at:at + rng.randint(1, 64)]
            to = rng.randrange(len(data) + 1)
            data[to:to] = piece
        elif kind == 5:  # replace a number by an extreme token
            numbers = list(re.finditer(rb"[-+0-9.eE]+", bytes(data)))
            if numbers:
                m = rng.choice(numbers)
                data[m.start():m.end()] = rng.choice(EXTREMES)
        elif kind == 6 and data:  # truncate
            del data[at:]
    return bytes(data)


def declared_order(data):
    """The order on the size line, read loosely; 0 when there is none."""
    for line in data.split(b"\n")[1:]:
        words = line.split()
        if not words or words[0].startswith(b"%"):
            continue
        try:
            return max(int(w) for w in words[:2])
        except ValueError:
            return 0
    return 0


def run_case(tool, case, data, rng_seed, timeout, keep):
    rng = random.Random(rng_seed)
    work = tempfile.mkdtemp(prefix="zentrova_fuzz_")
    try:
        inp = os.path.join(work, "in.mtx")
        # Some cases go in gzip-compressed (the reader inflates what begins
        # with the gzip magic), half of those with the compressed bytes
        # damaged too (a flipped bit, a cut); some on the standard input.
        raw = data
        if rng.random() < 0.15:
            raw = gzip.compress(data, mtime=0)
            if rng.random() < 0.5:
                raw = bytearray(raw)
                if rng.random() < 0.5:
                    raw[rng.randrange(len(raw))] ^= 1 << rng.randrange(8)
                else:
                    del raw[rng.randrange(len(raw)):]
                raw = bytes(raw)
        piped = rng.random() < 0.1
        with open(inp, "wb") as f:
            f.write(raw)
        # A quarter of the cases take the K largest pairs (-k), whose reader
        # keeps a coordinate file sparse; the rest the whole factorization.
        largest = rng.random() < 0.25
        outs = {"--vectors": "w.mtx", "-o": "s.txt"}
        if not largest:
            outs["--tridiagonal"] = "t.mtx"
        args = [tool]
        if largest:
            args += ["-k", str(rng.randint(1, 4))]
            if rng.random() < 0.3:
                args += ["-p", str(rng.randint(1, 3))]
        asked = []
        for option, name in outs.items():
            if rng.random() < 0.7:
                args += [option, os.path.join(work, name)]
                asked.append(name)
        for flag in ("--symmetrize", "--check"):
            if rng.random() < 0.2:
                args.append(flag)
        if not largest and rng.random() < 0.3:
            args += ["--policy", rng.choice(["full", "partial"])]
        if not largest and rng.random() < 0.3:
            args += ["--kernels", rng.choice(["blocked", "unblocked"])]
        args += ["--seed", str(rng_seed % (1 << 47)), "-" if piped else inp]
        env = dict(os.environ)
        # The caps keep a mutated size line from taking the machine's memory:
        # past them AddressSanitizer ends the run with its own report (its
        # operator new does not throw), which for such an order is the cap,
        # not a finding.
        env["ASAN_OPTIONS"] = ("detect_leaks=1:abort_on_error=1:max_allocation_size_mb=%d:"
                               "hard_rss_limit_mb=%d" % (ALLOCATION_CAP_MB, RSS_CAP_MB))
        env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1"
        try:
            with open(inp, "rb") as stdin:
                p = subprocess.run(args, stdin=stdin if piped else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            if declared_order(data) > SLOW_ORDER:
                return "slow", None
            return "fail", "no end within %g s" % timeout, args, raw, b""
        left = sorted(n for n in os.listdir(work) if n != "in.mtx")
        why = None
        large = declared_order(data) > SLOW_ORDER
        if large and CAPPED.search(p.stderr):
            return "capped", None
        if p.returncode < 0:
            why = "ended by signal %d" % -p.returncode
        elif p.returncode not in (0, 1, 2):
            why = "exit status %d" % p.returncode
        elif SANITIZER.search(p.stderr):
            why = "sanitizer report"
        elif any(".zentrova-tmp-" in n for n in left):
            why = "temporary left: %s" % left
        elif p.returncode != 0 and (p.stdout or left):
            why = "output after an error (exit %d): stdout %d bytes, files %s" % (
                p.returncode, len(p.stdout), left)
        elif p.returncode == 0 and left != sorted(asked):
            why = "outputs %s, asked for %s" % (left, sorted(asked))
        elif p.returncode != 0 and not p.stderr:
            why = "exit %d without a message" % p.returncode
        if why is None:
            return ("ok%d" % p.returncode), None
        return "fail", why, args, raw, p.stderr
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tool", help="the ZentrovaTakagi program (a sanitizer build)")
    ap.add_argument("--cases", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per run")
    ap.add_argument("--keep", default="fuzz-findings", help="where failing inputs go")
    opts = ap.parse_args()
    tool = os.path.abspath(opts.tool)
    rng = random.Random(opts.seed)
    pool = seeds(rng)
    cases = [(k, mutate(rng.choice(pool), rng), rng.randrange(1 << 62)) for k in range(opts.cases)]
    counts = {}
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as ex:
        futures = [ex.submit(run_case, tool, k, data, s, opts.timeout, opts.keep)
                   for k, data, s in cases]
        for k, fut in enumerate(futures):
            r = fut.result()
            counts[r[0]] = counts.get(r[0], 0) + 1
            if r[0] == "fail":
                failures.append((k,) + r[1:])
    for k, why, args, data, err in failures:
        os.makedirs(opts.keep, exist_ok=True)
        base = os.path.join(opts.keep, "case%05d" % k)
        with open(base + ".mtx", "wb") as f:
            f.write(data)
        with open(base + ".txt", "wb") as f:
            f.write(("%s\n%s\n" % (why, " ".join(args))).encode() + err)
        print("case %d: %s (kept in %s.mtx)" % (k, why, base))
    summary = ", ".join("%s %d" % kv for kv in sorted(counts.items()))
    print("%d cases (seed %d): %s" % (opts.cases, opts.seed, summary))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
