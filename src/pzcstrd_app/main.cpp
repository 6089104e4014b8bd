/* ZentrovaMPI n p [nprow npcol [nb [checks]]]: `Zentrova n p` at scale, run
 * under mpiexec.
 *
 *   1. a BLACS grid nprow x npcol (default: the squarest one of all
 *      processes) and the test problem generated in place: A(i, j) =
 *      A(j, i) with real and imaginary parts uniform on (-1, 1), each from
 *      its global position and the seed, so A does not depend on the number
 *      of processes; S the Q factor (PZGEQRF, PZUNGQR) of a block made the
 *      same way; distribution blocks nb x nb (default 64);
 *   2. pzcstrd timed by wall clock, its stage times and counted bytes, and
 *      the two measures of U = Q P, formed distributed: |U^H U - I|_F / n^2
 *      and |U^H A conj(U) - T|_F / n^2;
 *   3. the baseline: PZGEBRD with its Q and P^H formed by PZUNMBR on the
 *      identity (ScaLAPACK has no PZUNGBR), timed the same way, the
 *      comparison line, and its three measures.
 * checks = 0 skips the measures (each costs a few products of order n).
 * Every process must be given the same arguments. They are checked together
 * before anything else runs: when those of any process are not valid, or the
 * processes read different values, process 0 says so and every process ends
 * with status 1. Process 0 prints; the exit status is 0 after a complete
 * run. `ZentrovaMPI --version` alone prints "ZentrovaMPI VERSION" (process 0)
 * and ends with status 0. */
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zentrova/pzcstrd.h>

#include "app/args.h"
#include "common/grid.h"
#include "pzcstrd_app/memory_check.h"

using namespace zentrova;

namespace {

const int kOne = 1;
const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0};
const unsigned long long kSeed = 20240611ULL;

/* A uniform number on (-1, 1) from a position and a stream (splitmix64). */
double uniform(unsigned long long key)
{
    unsigned long long z = key + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return 2.0 * (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0 - 1.0;
}

struct Dist {
    int desc[grid::kDescLen] = {};
    int rows = 0, cols = 0, ld = 1;
    std::vector<Complex> x;
};

struct Grid {
    int ctxt = -1, nprow = 1, npcol = 1, myrow = 0, mycol = 0, nb = 64;
};

Dist make(const Grid &g, int m, int n)
{
    Dist d;
    int zero = 0, info = 0;
    d.rows = grid::numroc(&m, &g.nb, &g.myrow, &zero, &g.nprow);
    d.cols = grid::numroc(&n, &g.nb, &g.mycol, &zero, &g.npcol);
    d.ld = d.rows > 1 ? d.rows : 1;
    grid::descinit(d.desc, &m, &n, &g.nb, &g.nb, &zero, &zero, &g.ctxt, &d.ld, &info);
    d.x.assign(static_cast<size_t>(d.ld) * (d.cols > 0 ? d.cols : 1), kZeroC);
    return d;
}

int globalRow(const Grid &g, int il) { return (il / g.nb * g.nprow + g.myrow) * g.nb + il % g.nb; }
int globalCol(const Grid &g, int jl) { return (jl / g.nb * g.npcol + g.mycol) * g.nb + jl % g.nb; }

/* Adds s to every global diagonal element (i, i), and t to (i, i+1), (i+1, i)
 * where given. */
template <typename F>
void forEach(const Grid &g, Dist &d, F f)
{
    for (int jl = 0; jl < d.cols; ++jl)
        for (int il = 0; il < d.rows; ++il)
            f(globalRow(g, il), globalCol(g, jl), d.x[il + static_cast<size_t>(jl) * d.ld]);
}

void gemm(const char *ta, const char *tb, int n, const Dist &X, const Dist &Y, Dist &Z)
{
    const int m = Z.desc[grid::kM], k = ta[0] == 'N' ? X.desc[grid::kN] : X.desc[grid::kM];
    const int nc = Z.desc[grid::kN];
    (void)n;
    grid::pzgemm(ta, tb, &m, &nc, &k, &kOneC, X.x.data(), &kOne, &kOne, X.desc, Y.x.data(), &kOne,
                 &kOne, Y.desc, &kZeroC, Z.x.data(), &kOne, &kOne, Z.desc);
}

double frob(Dist &d)
{
    const int m = d.desc[grid::kM], n = d.desc[grid::kN];
    std::vector<double> work(static_cast<size_t>(d.ld) + 2);
    return grid::pzlange("F", &m, &n, d.x.data(), &kOne, &kOne, d.desc, work.data());
}

/* |X^H Y - I|_F / n^2 (Y = X when one matrix). */
double orthMeasure(const Grid &g, const Dist &X, const char *ta, const char *tb, const Dist &Y)
{
    const int n = X.desc[grid::kN];
    Dist G = make(g, n, n);
    gemm(ta, tb, n, X, Y, G);
    forEach(g, G, [](int i, int j, Complex &x) {
        if (i == j)
            x.re -= 1.0;
    });
    return frob(G) / (static_cast<double>(n) * n);
}

/* Z = X^H (A conj(Y) or A Y) - bands, |Z|_F / n^2. */
template <typename Band>
double projection(const Grid &g, const Dist &A, const Dist &X, const Dist &Y, bool conjY, Band band)
{
    const int n = A.desc[grid::kN];
    Dist Yc = Y, W = make(g, n, n), G = make(g, n, n);
    if (conjY)
        for (Complex &z : Yc.x)
            z.im = -z.im;
    gemm("N", "N", n, A, Yc, W);
    gemm("C", "N", n, X, W, G);
    forEach(g, G, band);
    return frob(G) / (static_cast<double>(n) * n);
}

/* The command line as one process read it: n p [nprow npcol [nb [checks]]]. */
struct Args {
    int n = 0, p = 0, nprow = 0, npcol = 0, nb = 64, checks = 1;
};

/* Reads this process's command line into *a; false when it is no valid run
 * on `size` processes. Every argument given must be a whole number ("1e3"
 * is not 1); nprow and npcol come as a pair, and without them the grid is
 * the squarest one of all processes. checks is read as 0 or 1. */
bool readArgs(int argc, char **argv, int size, Args *a)
{
    bool whole = true;
    auto arg = [&](int k, int fallback) {
        int value = fallback;
        if (argc > k && argInt(argv[k], &value) != 0) {
            whole = false;
            value = 0;
        }
        return value;
    };
    a->n = arg(1, 0);
    a->p = arg(2, 0);
    a->nprow = 1;
    for (int r = 1; r * r <= size; ++r)
        if (size % r == 0)
            a->nprow = r;
    a->npcol = size / a->nprow;
    if (argc > 4) {
        a->nprow = arg(3, 0);
        a->npcol = arg(4, 0);
    }
    a->nb = arg(5, a->nb);
    a->checks = arg(6, 1) != 0 ? 1 : 0;
    const long long grid = static_cast<long long>(a->nprow) * a->npcol;
    return whole && argc >= 3 && argc != 4 && argc <= 7 && a->n >= 1 && a->p >= 1 &&
           a->n % a->p == 0 && a->nprow >= 1 && a->npcol >= 1 && grid == size && a->nb >= 1;
}

/* What all processes make of their command lines: the lowest process whose
 * arguments are not valid (size when there is none), and whether the
 * processes read different values. */
struct Verdict {
    int invalidRank;
    bool differ;
};

/* One reduction over all processes, before any other collective: every
 * process learns the same verdict and so ends, or goes on, with the others.
 * A process that refused its arguments alone would leave the others waiting
 * in the first collective of the run. The minimum of -x is the maximum of
 * x, so one MPI_MIN gives both bounds of every value. */
Verdict agree(const Args &a, bool valid, int rank, int size)
{
    const long long mine[] = {a.n, a.p, a.nprow, a.npcol, a.nb, a.checks};
    constexpr int count = static_cast<int>(sizeof mine / sizeof mine[0]);
    long long bounds[1 + 2 * count];
    bounds[0] = valid ? size : rank;
    for (int i = 0; i < count; ++i) {
        bounds[1 + i] = mine[i];
        bounds[1 + count + i] = -mine[i];
    }
    MPI_Allreduce(MPI_IN_PLACE, bounds, 1 + 2 * count, MPI_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
    Verdict v{static_cast<int>(bounds[0]), false};
    for (int i = 0; i < count; ++i)
        v.differ = v.differ || bounds[1 + i] != -bounds[1 + count + i];
    return v;
}

double wall(MPI_Comm c)
{
    MPI_Barrier(c);
    return MPI_Wtime();
}

}  // namespace

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        if (rank == 0)
            printVersion("ZentrovaMPI");
        MPI_Finalize();
        return 0;
    }
    Args args;
    const bool valid = readArgs(argc, argv, size, &args);
    const Verdict verdict = agree(args, valid, rank, size);
    if (verdict.invalidRank < size || verdict.differ) {
        if (rank == 0) {
            if (verdict.invalidRank < size && size > 1)
                std::printf("ZentrovaMPI: the arguments of process %d are not valid.\n",
                            verdict.invalidRank);
            else if (verdict.invalidRank == size)
                std::printf("ZentrovaMPI: the processes were given different arguments; every "
                            "process must be given the same.\n");
            std::printf("Sample usage: mpiexec -n 4 ZentrovaMPI 1024 16 [nprow npcol [nb "
                        "[checks]]]\nn > 0, p > 0 dividing n, nprow*npcol processes.\n");
        }
        MPI_Finalize();
        return 1;
    }
    const int n = args.n, p = args.p;
    const bool checks = args.checks != 0;
    Grid g;
    g.nprow = args.nprow;
    g.npcol = args.npcol;
    g.nb = args.nb;
    grid::blacsGet(0, 0, &g.ctxt);
    grid::blacsGridinit(&g.ctxt, "R", g.nprow, g.npcol);
    grid::blacsGridinfo(g.ctxt, &g.nprow, &g.npcol, &g.myrow, &g.mycol);
    /* Every process's share against its own limits, agreed by all. */
    if (!memoryFitsOnEveryProcess(
            MPI_COMM_WORLD, n,
            mpiRunMemoryNeed(n, p, g.nb, g.nprow, g.npcol, g.myrow, g.mycol, size))) {
        grid::blacsGridexit(g.ctxt);
        grid::blacsExit(1);
        MPI_Finalize();
        return 1;
    }

    Dist A = make(g, n, n), S = make(g, n, p), Q = make(g, n, n), P = make(g, n, n);
    forEach(g, A, [&](int i, int j, Complex &x) {
        const unsigned long long lo = i < j ? i : j, hi = i < j ? j : i;
        const unsigned long long key = kSeed ^ ((lo * 0x100000001ULL + hi) << 1);
        x = Complex{uniform(key), uniform(key + 1)};
    });
    forEach(g, S, [&](int i, int j, Complex &x) {
        x = Complex{uniform(~kSeed ^ (static_cast<unsigned long long>(j) * n + i)), 0.0};
    });
    {
        /* TAU: LOCc(p), tied to S's columns. Each routine states its own
         * LWORK; the larger of the two serves both. */
        int info = 0, lwork = -1;
        std::vector<Complex> tau(static_cast<size_t>(S.cols > 0 ? S.cols : 1)), work(1);
        Complex w2{0.0, 0.0};
        grid::pzgeqrf(&n, &p, S.x.data(), &kOne, &kOne, S.desc, tau.data(), work.data(), &lwork,
                      &info);
        grid::pzungqr(&n, &p, &p, S.x.data(), &kOne, &kOne, S.desc, tau.data(), &w2, &lwork, &info);
        lwork = static_cast<int>(std::fmax(work[0].re, w2.re)) + 1;
        work.assign(lwork, kZeroC);
        grid::pzgeqrf(&n, &p, S.x.data(), &kOne, &kOne, S.desc, tau.data(), work.data(), &lwork,
                      &info);
        grid::pzungqr(&n, &p, &p, S.x.data(), &kOne, &kOne, S.desc, tau.data(), work.data(), &lwork,
                      &info);
    }
    std::vector<Complex> a(n);
    std::vector<double> b(n > 1 ? n - 1 : 1);
    const char *sep = "===================";
    if (rank == 0)
        std::printf("\n%s Block Lanczos Algorithm %s\n", sep, sep);
    PzcstrdStats st{};
    int info = 0;
    double t0 = wall(MPI_COMM_WORLD);
    pzcstrd(&n, A.x.data(), A.desc, &p, S.x.data(), S.desc, a.data(), b.data(), Q.x.data(), Q.desc,
            P.x.data(), P.desc, nullptr, &st, &info);
    const double tLanczos = wall(MPI_COMM_WORLD) - t0;
    if (info != 0) {
        if (rank == 0)
            std::printf("pzcstrd: INFO = %d\n", info);
        MPI_Finalize();
        return 1;
    }
    long long bytes[3] = {st.blockBytes, st.productBytes, st.lanczosBytes};
    MPI_Allreduce(MPI_IN_PLACE, bytes, 3, MPI_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
    if (rank == 0) {
        const int blockSteps = n / p; /* p divides n */
        std::printf("\nBlock Lanczos tridiagonalization: %5.2f seconds\n", tLanczos);
        std::printf("Processes %d (grid %d x %d, blocks %d): block stage %.2f s, Lanczos stage "
                    "%.2f s\n",
                    size, g.nprow, g.npcol, g.nb, st.blockSeconds, st.lanczosSeconds);
        std::printf("Bytes sent per process (most): reductions %lld, products with A %lld, "
                    "Lanczos stage %lld; per block step %.0f, per Lanczos step %.0f\n",
                    bytes[0], bytes[1], bytes[2],
                    static_cast<double>(bytes[0] + bytes[1]) / blockSteps,
                    static_cast<double>(bytes[2]) / n);
    }
    if (checks) {
        Dist U = make(g, n, n);
        gemm("N", "N", n, Q, P, U);
        const double eOrth = orthMeasure(g, U, "C", "N", U);
        const double eTri = projection(g, A, U, U, true, [&](int i, int j, Complex &x) {
            if (i == j)
                x = Complex{x.re - a[i].re, x.im - a[i].im};
            else if (j == i + 1)
                x.re -= b[i];
            else if (i == j + 1)
                x.re -= b[j];
        });
        if (rank == 0) {
            std::printf("\nError in orthogonality: %1.3e\n", eOrth);
            std::printf("Error in tridiagonalization: %1.3e\n", eTri);
        }
    }
    Q.x.clear();
    P.x.clear();

    if (rank == 0)
        std::printf("\n%s ScaLAPACK Bidiagonalization %s\n", sep, sep);
    Dist Ab = A, Qb = make(g, n, n), PHb = make(g, n, n);
    /* PZGEBRD's outputs are tied to A's distribution (M = N here): D and
     * TAUQ follow its columns, LOCc(n); E and TAUP its rows, LOCr(n). On a
     * grid of one row LOCr(n) = n is twice LOCc(n) on two processes. */
    const auto atLeastOne = [](int k) { return static_cast<size_t>(k > 0 ? k : 1); };
    std::vector<double> d(atLeastOne(Ab.cols)), e(atLeastOne(Ab.rows));
    std::vector<Complex> tauq(atLeastOne(Ab.cols)), taup(atLeastOne(Ab.rows)), work(1);
    int lwork = -1;
    grid::pzgebrd(&n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, d.data(), e.data(), tauq.data(),
                  taup.data(), work.data(), &lwork, &info);
    int lw2 = -1;
    Complex w2{0.0, 0.0};
    grid::pzunmbr("Q", "L", "N", &n, &n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, tauq.data(),
                  Qb.x.data(), &kOne, &kOne, Qb.desc, &w2, &lw2, &info);
    lwork = static_cast<int>(std::fmax(work[0].re, w2.re)) + 1;
    grid::pzunmbr("P", "R", "C", &n, &n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, taup.data(),
                  PHb.x.data(), &kOne, &kOne, PHb.desc, &w2, &lw2, &info);
    lwork = static_cast<int>(std::fmax(lwork, w2.re)) + 1;
    work.assign(lwork, kZeroC);
    forEach(g, Qb, [](int i, int j, Complex &x) { x = i == j ? kOneC : kZeroC; });
    forEach(g, PHb, [](int i, int j, Complex &x) { x = i == j ? kOneC : kZeroC; });
    t0 = wall(MPI_COMM_WORLD);
    grid::pzgebrd(&n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, d.data(), e.data(), tauq.data(),
                  taup.data(), work.data(), &lwork, &info);
    grid::pzunmbr("Q", "L", "N", &n, &n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, tauq.data(),
                  Qb.x.data(), &kOne, &kOne, Qb.desc, work.data(), &lwork, &info);
    grid::pzunmbr("P", "R", "C", &n, &n, &n, Ab.x.data(), &kOne, &kOne, Ab.desc, taup.data(),
                  PHb.x.data(), &kOne, &kOne, PHb.desc, work.data(), &lwork, &info);
    const double tBaseline = wall(MPI_COMM_WORLD) - t0;
    /* d and e hold this process's part of B only; the measures below take
     * B's band from Q^H A P itself. */
    if (rank == 0) {
        std::printf("\nBidiagonalization: %5.2f seconds\n", tBaseline);
        const double longer = tLanczos > tBaseline ? tLanczos : tBaseline;
        if (longer > 1.0)
            std::printf("\nRun time comparison: Block Lanczos/Bidiagonalization = %5.1f%%\n",
                        tLanczos < tBaseline ? 100.0 * tLanczos / tBaseline : 100.0);
    }
    if (checks) {
        /* B = Q^H A P, with the bidiagonal taken from the product itself
         * compared with |.| of B's band: Q^H A P - B is the part off the
         * upper band plus the band's rounding. */
        Dist PB = make(g, n, n), G = make(g, n, n);
        const double eQ = orthMeasure(g, Qb, "C", "N", Qb);
        const double eP = orthMeasure(g, PHb, "N", "C", PHb);
        Dist W = make(g, n, n);
        gemm("N", "C", n, A, PHb, W);
        gemm("C", "N", n, Qb, W, G);
        forEach(g, G, [](int i, int j, Complex &x) {
            if (j == i || j == i + 1)
                x = kZeroC;
        });
        const double eF = frob(G) / (static_cast<double>(n) * n);
        if (rank == 0) {
            std::printf("Error in factorization: %1.3e\n", eF);
            std::printf("\nError in orthogonality of Q: %1.3e\n", eQ);
            std::printf("Error in orthogonality of P: %1.3e\n", eP);
        }
    }
    grid::blacsGridexit(g.ctxt);
    grid::blacsExit(1);
    MPI_Finalize();
    return 0;
}
