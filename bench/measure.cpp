/* The measurements of one size n: the test problem, zcstrd whole and by
 * stages, the floor of its products with A, both baselines, the square
 * ZGEMM and the triad. See bench.h for what each row holds. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "accuracy.h"
#include "app/baseline.h"
#include "bench.h"
#include "linalg/lapack.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/vector.h"
#include "zcstrd/entry.h"

using namespace zentrova;

namespace {

/* Elements of each triad array: 128 MiB per array, four times the largest
 * last-level cache we expect, so the triad streams from memory. */
const long long kTriadLength = 1LL << 24;
/* Passes of the triad per repetition, so that one repetition lasts long
 * enough (tens of milliseconds) for the clocks. */
const int kTriadPasses = 10;
/* Minimum duration of the timed loop of a single pass kernel (the block
 * reorthogonalization estimate), so its per-call time is stable. */
const double kKernelSeconds = 0.2;

const Complex kOne{1.0, 0.0};
const Complex kZero{0.0, 0.0};

double cube(int n) { return static_cast<double>(n) * n * n; }

/* An n x n or n x p array owned by the benchmark; released on scope exit. */
struct Array {
    Complex *m = nullptr;
    Array(long long rows, long long cols) : m(memAllocArray<Complex>(rows, cols)) {}
    ~Array() { memFree(m); }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
};
struct RealArray {
    double *m = nullptr;
    explicit RealArray(long long len) : m(memAllocArray<double>(len)) {}
    ~RealArray() { memFree(m); }
    RealArray(const RealArray &) = delete;
    RealArray &operator=(const RealArray &) = delete;
};

std::string label(int n, int p, const char *method)
{
    char buf[96];
    if (p > 0)
        std::snprintf(buf, sizeof buf, "n=%d p=%d %s", n, p, method);
    else
        std::snprintf(buf, sizeof buf, "n=%d %s", n, method);
    return buf;
}

BenchRow baseRow(int n, int p, const char *method, const Timing &t, int runs)
{
    BenchRow r;
    r.n = n;
    r.p = p;
    r.method = method;
    r.threads = threadCount();
    r.reps = runs;
    r.wall = t.wall;
    r.cpu = t.cpu;
    return r;
}

void setStats(BenchRow &r, const ZcstrdStats &s)
{
    r.blkSteps = s.blkSteps;
    r.blkReorthPasses = s.blkReorthPasses;
    r.blkReorthBlocks = s.blkReorthBlocks;
    r.lanSteps = s.lanSteps;
    r.lanReorthPasses = s.lanReorthPasses;
    r.lanReorthVectors = s.lanReorthVectors;
    r.order = s.order;
}

/* zcstrd's two stage runs, each timed on its own. The random
 * generator is set to the benchmark's seed first (zcstrd reseeds from the
 * clock), so the stages' reorthogonalization work repeats from run to run. */
bool stagedRun(const BenchOptions &opt, int n, const Complex *A, int p, const Complex *S,
               Complex *a, double *b, Complex *Q, Complex *P, Timing *blk, Timing *lan)
{
    randSetSeed(opt.seed);
    const double w0 = wallNow(), c0 = cpuNow();
    if (blkStageRun(n, A, p, S, a, b, Q, P) != 0)
        return false;
    const double w1 = wallNow(), c1 = cpuNow();
    if (lanStageRun() != 0)
        return false;
    const double w2 = wallNow(), c2 = cpuNow();
    *blk = Timing{w1 - w0, c1 - c0};
    *lan = Timing{w2 - w1, c2 - c1};
    return true;
}

/* Seconds per call of `body`, from a loop that runs at least kKernelSeconds. */
template <typename F>
double perCall(F body)
{
    body(); /* warm the caches and the library's dispatch */
    long long calls = 0;
    const double t0 = wallNow();
    double t = 0.0;
    do {
        body();
        ++calls;
        t = wallNow() - t0;
    } while (t < kKernelSeconds);
    return t / static_cast<double>(calls);
}

/* What one block reorthogonalization pass costs, kernel by kernel: morth of
 * the n x p residual against one n x p block column (once per block column
 * reorthogonalized against), and the QR of the residual that ends each pass.
 * Uses the LAPACK workspace (mqr), which must not be in use. */
bool reorthCosts(int n, int p, const Complex *Q, double *perBlock, double *perPass)
{
    Array Rm(n, p), Qn(n, p), Bm(p, p);
    if (Rm.m == nullptr || Qn.m == nullptr || Bm.m == nullptr || wrapperInit(n, p) != 0)
        return false;
    ZMatrix R{Rm.m, n, p}, Qnext{Qn.m, n, p}, B{Bm.m, p, p};
    /* Any block column of the basis will do: what matters is the shape. */
    const ZMatrix Qk{const_cast<Complex *>(Q), n, p};
    randComplexMat(&R);
    *perBlock = perCall([&] { morth(&R, &Qk); });
    *perPass = perCall([&] { mqr(&R, &Qnext, &B); });
    wrapperFree();
    return true;
}

/* What one vector of the Lanczos reorthogonalization costs: c = p_j^H r,
 * r -= c p_j, with p_j cycling through the columns of the n x n array P so
 * that, as in the stage, the vectors come from memory rather than cache. */
double lanReorthCost(int n, const Complex *P)
{
    Array rm(n, 1);
    if (rm.m == nullptr)
        return -1.0;
    ZVector r{rm.m, n}, pj{const_cast<Complex *>(P), n};
    randComplexVec(&r);
    int j = 0;
    return perCall([&] {
        pj.vec = const_cast<Complex *>(P) + static_cast<size_t>(j) * n;
        j = (j + 1) % n;
        Complex c;
        vmult(&pj, "H", &r, &c);
        /* A tiny multiple, so that r keeps its size over many calls. */
        c.re *= 1e-3;
        c.im *= 1e-3;
        vplus("-", &c, &pj, &r, &r);
    });
}

/* The nb products R = A conj(Q_j) of the block stage, by the same kernel
 * call, and nothing else. */
bool aProducts(int n, const Complex *A, int p, Complex *Q, Complex *Rm)
{
    if (wrapperInit(n, p) != 0)
        return false;
    const ZMatrix Am{const_cast<Complex *>(A), n, n};
    ZMatrix R{Rm, n, p};
    for (int j = 0; j < n / p; ++j) {
        const ZMatrix Qj{Q + static_cast<size_t>(j) * n * p, n, p};
        mmult("+", &Am, "N", &Qj, "C", nullptr, &R);
    }
    wrapperFree();
    return true;
}

/* The bidiagonalization with the workspace LAPACK recommends: the same
 * steps as the program's baseline (copy of A, ZGEBRD, both ZUNGBR on copies
 * of the result), with one work array of the largest size the three
 * routines' workspace queries return. Allocation and copies are timed, as
 * in the baseline. */
bool brdRecommended(int n, const Complex *A, double *d, double *e, Complex *Q, Complex *PH,
                    int *lworkUsed)
{
    const lapack_int N = n, query = -1;
    lapack_int info = 0;
    Complex size{0.0, 0.0};
    Array A1(n, n), tauq(n, 1), taup(n, 1);
    if (A1.m == nullptr || tauq.m == nullptr || taup.m == nullptr)
        return false;
    zgebrd_(&N, &N, A1.m, &N, d, e, tauq.m, taup.m, &size, &query, &info);
    double lwork = size.re;
    ZUNGBR("Q", &N, &N, &N, Q, &N, tauq.m, &size, &query, &info);
    lwork = std::max(lwork, size.re);
    ZUNGBR("P", &N, &N, &N, PH, &N, taup.m, &size, &query, &info);
    lwork = std::max(lwork, size.re);
    const lapack_int lw = std::max<lapack_int>(static_cast<lapack_int>(lwork), N);
    *lworkUsed = lw;
    Array work(lw, 1);
    if (work.m == nullptr)
        return false;

    ZLACPY("", &N, &N, A, &N, A1.m, &N);
    zgebrd_(&N, &N, A1.m, &N, d, e, tauq.m, taup.m, work.m, &lw, &info);
    if (info != 0)
        return false;
    ZLACPY("", &N, &N, A1.m, &N, Q, &N);
    ZLACPY("", &N, &N, A1.m, &N, PH, &N);
    ZUNGBR("Q", &N, &N, &N, Q, &N, tauq.m, work.m, &lw, &info);
    ZUNGBR("P", &N, &N, &N, PH, &N, taup.m, work.m, &lw, &info);
    return info == 0;
}

/* a = b + s c over kTriadLength doubles, kTriadPasses times. */
double triadSink = 0.0;
bool triad(double *x, const double *y, const double *z)
{
    const double s = 3.0;
    for (int pass = 0; pass < kTriadPasses; ++pass) {
        for (long long i = 0; i < kTriadLength; ++i)
            x[i] = y[i] + s * z[i];
        triadSink += x[pass];
    }
    return true;
}

}  // namespace

void benchSize(const BenchOptions &opt, int n, std::vector<BenchRow> &rows)
{
    const size_t first = rows.size();
    const bool check = n <= opt.checkMax;

    /* The test problem: A from the seed; each S from the state after A, so
     * that the S of a given (n, p) does not depend on the other p. */
    Array A(n, n), Q(n, n), P(n, n), a(n, 1), R(n, n);
    RealArray b(n > 1 ? n - 1 : 1), d(n);
    if (A.m == nullptr || Q.m == nullptr || P.m == nullptr || a.m == nullptr || R.m == nullptr ||
        b.m == nullptr || d.m == nullptr) {
        std::fprintf(stderr, "zentrova_bench: no memory for n = %d\n", n);
        return;
    }
    randSetSeed(opt.seed);
    randSymComplexMat(n, A.m);
    int afterA[4];
    randGetSeed(afterA);

    int runs = 0;
    if (wanted(opt, "triad")) {
        RealArray x(kTriadLength), y(kTriadLength), z(kTriadLength);
        if (x.m != nullptr && y.m != nullptr && z.m != nullptr) {
            for (long long i = 0; i < kTriadLength; ++i) {
                x.m[i] = 0.0;
                y.m[i] = 1.0 + 1e-9 * static_cast<double>(i);
                z.m[i] = 2.0 - 1e-9 * static_cast<double>(i);
            }
            const Timing t =
                measure(opt, label(n, 0, "triad"), &runs, [&] { return triad(x.m, y.m, z.m); });
            BenchRow r = baseRow(n, 0, "triad", t, runs);
            if (t.wall > 0)
                r.gbytes = 3.0 * 8.0 * kTriadLength * kTriadPasses / t.wall * 1e-9;
            rows.push_back(r);
        }
    }
    if (wanted(opt, "zgemm")) {
        const lapack_int N = n;
        /* Operands: A and the (uninitialised until now) array Q made random. */
        ZMatrix Qm{Q.m, n, n};
        randComplexMat(&Qm);
        const Timing t = measure(opt, label(n, 0, "zgemm"), &runs, [&] {
            ZGEMM("N", "N", &N, &N, &N, &kOne, A.m, &N, Q.m, &N, &kZero, R.m, &N);
            return true;
        });
        BenchRow r = baseRow(n, 0, "zgemm", t, runs);
        if (t.wall > 0)
            r.gflops = 8.0 * cube(n) / t.wall * 1e-9;
        rows.push_back(r);
    }

    for (int p : blocksFor(opt, n)) {
        if (p <= 0 || n % p != 0) {
            std::fprintf(stderr, "zentrova_bench: n = %d, p = %d skipped (p must divide n)\n", n,
                         p);
            continue;
        }
        Array S(n, p);
        if (S.m == nullptr)
            continue;
        randSetSeed(afterA);
        randOrthComplexMat(n, p, S.m);

        double zWall = -1.0;
        if (wanted(opt, "zcstrd")) {
            int info = 0;
            const Timing t = measure(opt, label(n, p, "zcstrd"), &runs, [&] {
                zcstrd(&n, A.m, &p, S.m, a.m, b.m, Q.m, P.m, &info);
                return info == 0;
            });
            BenchRow r = baseRow(n, p, "zcstrd", t, runs);
            if (t.wall > 0) {
                zWall = t.wall;
                r.gflops = 8.0 * cube(n) / t.wall * 1e-9;
                ZcstrdStats s;
                zcstrdLastStats(&s);
                setStats(r, s);
                if (check) {
                    progress(label(n, p, "zcstrd accuracy"), 1, 1, -1.0);
                    zcstrdAccuracy(n, A.m, a.m, b.m, Q.m, P.m, &r.orth, &r.fact);
                }
            } else {
                std::fprintf(stderr, "zentrova_bench: zcstrd failed, INFO = %d\n", info);
            }
            rows.push_back(r);
        }

        if (wanted(opt, "stages")) {
            std::vector<Timing> blkT, lanT;
            const std::string lab = label(n, p, "stages");
            for (int rep = 1; rep <= opt.reps; ++rep) {
                progress(lab, rep, opt.reps, -1.0);
                Timing tb, tl;
                if (!stagedRun(opt, n, A.m, p, S.m, a.m, b.m, Q.m, P.m, &tb, &tl))
                    break;
                blkT.push_back(tb);
                lanT.push_back(tl);
                progress(lab, rep, opt.reps, tb.wall + tl.wall);
                if (rep == 1 && tb.wall + tl.wall > opt.longRun)
                    break;
            }
            if (!blkT.empty()) {
                const int k = static_cast<int>(blkT.size());
                BenchRow rb = baseRow(n, p, "blk_stage", medianOf(blkT), k);
                BenchRow rl = baseRow(n, p, "lan_stage", medianOf(lanT), k);
                const ZcstrdStats s = stageStats();
                /* Each stage row carries its own stage's counters. */
                setStats(rb, s);
                rb.lanSteps = rb.lanReorthPasses = rb.lanReorthVectors = rb.order = -1;
                setStats(rl, s);
                rl.blkSteps = rl.blkReorthPasses = rl.blkReorthBlocks = -1;
                rows.push_back(rb);
                rows.push_back(rl);

                /* Block reorthogonalization: the counters of this staged
                 * run times the measured cost of its two kernels. */
                double perBlock = 0.0, perPass = 0.0;
                progress(label(n, p, "blk_reorth kernels"), 1, 1, -1.0);
                if (reorthCosts(n, p, Q.m, &perBlock, &perPass)) {
                    BenchRow re;
                    re.n = n;
                    re.p = p;
                    re.method = "blk_reorth";
                    re.threads = threadCount();
                    re.reps = 1;
                    re.wall = static_cast<double>(s.blkReorthBlocks) * perBlock +
                              s.blkReorthPasses * perPass;
                    re.blkReorthPasses = s.blkReorthPasses;
                    re.blkReorthBlocks = s.blkReorthBlocks;
                    rows.push_back(re);
                }
                /* Lanczos reorthogonalization: vectors treated times the
                 * measured cost of one. */
                progress(label(n, p, "lan_reorth kernels"), 1, 1, -1.0);
                const double perVector = lanReorthCost(n, P.m);
                if (perVector > 0) {
                    BenchRow rv;
                    rv.n = n;
                    rv.p = p;
                    rv.method = "lan_reorth";
                    rv.threads = threadCount();
                    rv.reps = 1;
                    rv.wall = static_cast<double>(s.lanReorthVectors) * perVector;
                    rv.lanReorthPasses = s.lanReorthPasses;
                    rv.lanReorthVectors = s.lanReorthVectors;
                    rows.push_back(rv);
                }
            }
        }

        if (wanted(opt, "a_products")) {
            const Timing t = measure(opt, label(n, p, "a_products"), &runs,
                                     [&] { return aProducts(n, A.m, p, Q.m, R.m); });
            BenchRow r = baseRow(n, p, "a_products", t, runs);
            if (t.wall > 0)
                r.gflops = 8.0 * cube(n) / t.wall * 1e-9;
            rows.push_back(r);
        }

        for (size_t i = first; i < rows.size(); ++i)
            if (rows[i].p == p && rows[i].method != "zcstrd" && zWall > 0)
                rows[i].fracZcstrd = rows[i].wall / zWall;
    }

    const double brdFlops = (32.0 / 3.0 + 2.0 * 16.0 / 3.0) * cube(n);
    if (wanted(opt, "brd_min")) {
        const Timing t = measure(opt, label(n, 0, "brd_min"), &runs,
                                 [&] { return brd(n, A.m, d.m, b.m, Q.m, P.m) == 0; });
        BenchRow r = baseRow(n, 0, "brd_min", t, runs);
        if (t.wall > 0) {
            r.gflops = brdFlops / t.wall * 1e-9;
            if (check) {
                progress(label(n, 0, "brd_min accuracy"), 1, 1, -1.0);
                brdAccuracy(n, A.m, d.m, b.m, Q.m, P.m, &r.orth, &r.orth2, &r.fact);
            }
        }
        rows.push_back(r);
    }
    if (wanted(opt, "brd_opt")) {
        int lwork = 0;
        const Timing t = measure(opt, label(n, 0, "brd_opt"), &runs, [&] {
            return brdRecommended(n, A.m, d.m, b.m, Q.m, P.m, &lwork);
        });
        BenchRow r = baseRow(n, 0, "brd_opt", t, runs);
        if (t.wall > 0) {
            r.gflops = brdFlops / t.wall * 1e-9;
            r.lwork = lwork;
            if (check) {
                progress(label(n, 0, "brd_opt accuracy"), 1, 1, -1.0);
                brdAccuracy(n, A.m, d.m, b.m, Q.m, P.m, &r.orth, &r.orth2, &r.fact);
            }
        }
        rows.push_back(r);
    }

    /* Rates relative to this size's square ZGEMM. */
    double gemm = -1.0;
    for (size_t i = first; i < rows.size(); ++i)
        if (rows[i].method == "zgemm")
            gemm = rows[i].gflops;
    if (gemm > 0)
        for (size_t i = first; i < rows.size(); ++i)
            if (rows[i].gflops > 0)
                rows[i].fracGemm = rows[i].gflops / gemm;
}
