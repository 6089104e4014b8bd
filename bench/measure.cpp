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
#include "common/kernels.h"
#include "rows.h"
#include "stages.h"

using namespace zentrova;
using namespace bench;

namespace {

/* Elements of each triad array: 128 MiB per array, four times the largest
 * last-level cache we expect, so the triad streams from memory. */
const long long kTriadLength = 1LL << 24;
/* Passes of the triad per repetition, so that one repetition lasts long
 * enough (tens of milliseconds) for the clocks. */
const int kTriadPasses = 10;

const Complex kOne{1.0, 0.0};
const Complex kZero{0.0, 0.0};

/* The nb products R = A conj(Q_j) of the block stage, by the same kernel
 * call, and nothing else: the unblocked kernels' thin product (mmult), or
 * the blocked kernels' wide one, (Q_j^H A)^T (msymconj). */
bool aProducts(int n, const Complex *A, int p, Complex *Q, Complex *Rm, bool wide)
{
    const kernels::Workspace workspace(n, p);
    if (!workspace.ok())
        return false;
    for (int j = 0; j < n / p; ++j) {
        const Complex *Qj = Q + static_cast<size_t>(j) * n * p;
        if (wide)
            kernels::symProductConj(n, p, A, Qj, Rm);
        else
            kernels::productConj(n, p, A, Qj, Rm);
    }
    return true;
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
    kernels::setSeed(opt.seed);
    kernels::randomSymmetric(n, A.m);
    int afterA[4];
    kernels::getSeed(afterA);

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
        /* Operands: A and the (uninitialised until now) array Q made random. */
        kernels::randomComplex(n, n, Q.m);
        const Timing t = measure(opt, label(n, 0, "zgemm"), &runs, [&] {
            kernels::gemm("N", "N", n, n, n, kOne, A.m, n, Q.m, n, kZero, R.m, n);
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
        kernels::setSeed(afterA);
        kernels::randomOrthonormal(n, p, S.m);

        const size_t pFirst = rows.size();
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
            /* zcstrd's stages from the benchmark's seed (zcstrd itself
             * reseeds from the clock), so that their work repeats: zcstrdx
             * with zcstrd's kernels and policy, which is zcstrd bit for bit
             * for the same seed. */
            const StagedRun run = [&](Timing *tb, Timing *tl, ZcstrdStats *st) {
                const StageProblem pr{n, A.m, p, S.m, a.m, b.m, Q.m, P.m};
                return stagedReduction(pr, opt.seed, false, false, 0, tb, tl, st);
            };
            ZcstrdStats st{};
            stageRows(opt, n, p, "", run, Q.m, P.m, ReorthEstimate::PerBlock, rows, &st);
        }

        if (wanted(opt, "a_products")) {
            for (const bool wide : {false, true}) {
                const char *name = wide ? "a_products_wide" : "a_products";
                const Timing t = measure(opt, label(n, p, name), &runs,
                                         [&] { return aProducts(n, A.m, p, Q.m, R.m, wide); });
                BenchRow r = baseRow(n, p, name, t, runs);
                if (t.wall > 0)
                    r.gflops = 8.0 * cube(n) / t.wall * 1e-9;
                rows.push_back(r);
            }
        }

        setShares(rows, pFirst, n, p, "zcstrd", zWall);

        benchVariants(opt, n, p, A.m, S.m, a.m, b.m, Q.m, P.m, rows);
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
            return kernels::brdRecommended(n, A.m, d.m, b.m, Q.m, P.m, &lwork);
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
