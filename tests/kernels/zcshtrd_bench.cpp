/* zentrova_zcshtrd_bench: the Householder congruence zcshtrd against
 * LAPACK's Hermitian reductions of the same order, and the complex symmetric
 * product its panels spend their time in, in one run:
 *
 *   symv_own        the library's product y = A x (lower triangle, two
 *                   columns a pass), on the whole n x n matrix
 *   zsymv           ZSYMV ("L") on the same matrix
 *   zhemv           ZHEMV ("L") on a Hermitian matrix, the reference rate
 *   zcshtrd         T alone (the optimal workspace)
 *   zcshtrd_gtr     T and U: zcshtrd, then zcshgtr
 *   two_stage       T alone by the two-stage reduction (dense to band,
 *                   then the chase; src/zcshtrd/two_stage.h), the
 *                   library's half-bandwidth
 *   band            its first stage alone (dense to band)
 *   chase           its second stage alone (band to tridiagonal)
 *   zhetrd          ZHETRD ("L") of a Hermitian matrix
 *   zhetrd_2stage   ZHETRD_2STAGE ("N", "L")
 *   nb=K            zcshtrd's reduction with block size K (with -b)
 *   kd=K            the two-stage reduction with half-bandwidth K (with -k)
 *
 *     zentrova_zcshtrd_bench [-n LIST] [-r REPS] [-b LIST] [-k LIST] [-m LIST]
 *
 * (default -n 1024,2048 -r 3, no block or band sweep, every method; -m names the
 * methods to run). The repetitions run in rounds, each method once a round;
 * times are wall-clock medians. The products report Gflop/s (8 n^2 flops a
 * product, each repeated to fill about 0.2 s). Run on one core with the
 * serial OpenBLAS (the default build) for figures comparable with the
 * README's. */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zentrova/zcshtrd.h>

#include "linalg/lapack.h"
#include "zcshtrd/reduce.h"
#include "zcshtrd/two_stage.h"

namespace {

using CVec = std::vector<Complex>;
const int kSeed = 4242;
const double kProductSeconds = 0.2;

/* A complex symmetric (hermitian = false) or Hermitian matrix with entries
 * uniform in (-1, 1), both triangles. */
CVec randomMatrix(int n, bool hermitian)
{
    std::mt19937_64 gen(kSeed + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t nn = static_cast<size_t>(n);
    CVec A(nn * nn);
    for (size_t j = 0; j < nn; ++j)
        for (size_t i = j; i < nn; ++i) {
            const Complex z{u(gen), i == j && hermitian ? 0.0 : u(gen)};
            A[i + nn * j] = z;
            A[j + nn * i] = hermitian ? Complex{z.re, -z.im} : z;
        }
    return A;
}

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

std::vector<int> parseList(const char *s)
{
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::atoi(item.c_str()));
    return out;
}

struct Problem {
    int n;
    CVec sym, herm, x, y, A, a, tau, work;
    std::vector<double> d, b;
};

/* Seconds per product, repeated to fill kProductSeconds. */
template <class F>
double perProduct(F product)
{
    int reps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double t = 0.0;
    do {
        product();
        ++reps;
        t = since(t0);
    } while (t < kProductSeconds);
    return t / reps;
}

double runMethod(const std::string &method, Problem &p)
{
    const int n = p.n;
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    const lapack_int inc = 1;
    if (method == "symv_own")
        return perProduct(
            [&] { zentrova::cshSymvLower(n, p.sym.data(), n, p.x.data(), p.y.data()); });
    if (method == "zsymv")
        return perProduct([&] {
            ZSYMV("L", &n, &one, p.sym.data(), &n, p.x.data(), &inc, &zero, p.y.data(), &inc);
        });
    if (method == "zhemv")
        return perProduct([&] {
            ZHEMV("L", &n, &one, p.herm.data(), &n, p.x.data(), &inc, &zero, p.y.data(), &inc);
        });
    int info = 0;
    const bool hermitian = method == "zhetrd" || method == "zhetrd_2stage";
    p.A = hermitian ? p.herm : p.sym;
    auto t0 = std::chrono::steady_clock::now();
    if (method == "zcshtrd" || method == "zcshtrd_gtr") {
        const int lwork = static_cast<int>(p.work.size());
        zcshtrd("L", &n, p.A.data(), &n, p.a.data(), p.b.data(), p.tau.data(), p.work.data(),
                &lwork, &info);
        if (info == 0 && method == "zcshtrd_gtr")
            zcshgtr("L", &n, p.A.data(), &n, p.tau.data(), p.work.data(), &lwork, &info);
    } else if (method.compare(0, 3, "nb=") == 0) {
        const int nb = std::atoi(method.c_str() + 3);
        zentrova::cshReduce(n, p.A.data(), n, p.b.data(), p.tau.data(), p.work.data(), nb,
                            std::max(nb, zcshtrdCrossover()));
    } else if (method == "two_stage" || method.compare(0, 3, "kd=") == 0) {
        const int kd =
            method == "two_stage" ? zentrova::cshTwoStageBand() : std::atoi(method.c_str() + 3);
        zentrova::cshTwoStageTridiagonal(n, p.A.data(), n, p.a.data(), p.b.data(), p.work.data(),
                                         kd);
    } else if (method == "band" || method == "chase") {
        const int kd = zentrova::cshTwoStageBand();
        zentrova::cshBandReduce(n, kd, p.A.data(), n, p.work.data());
        if (method == "chase") {
            /* The band in compact storage, untimed, then the chase alone. */
            const int ldab = 2 * kd;
            CVec AB(static_cast<size_t>(ldab) * n);
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n && i <= j + kd; ++i)
                    AB[(i - j) + static_cast<size_t>(ldab) * j] =
                        p.A[i + static_cast<size_t>(n) * j];
            t0 = std::chrono::steady_clock::now();
            zentrova::cshBandChase(n, kd, AB.data(), ldab, p.a.data(), p.b.data(), p.work.data());
        }
    } else if (method == "zhetrd") {
        const lapack_int lwork = static_cast<lapack_int>(p.work.size());
        ZHETRD("L", &n, p.A.data(), &n, p.d.data(), p.b.data(), p.tau.data(), p.work.data(), &lwork,
               &info);
    } else if (method == "zhetrd_2stage") {
        /* job "N": the band stage's reflectors are not kept (lhous2 = 4n). */
        CVec hous(4 * static_cast<size_t>(n));
        const lapack_int lhous = static_cast<lapack_int>(hous.size());
        const lapack_int lwork = static_cast<lapack_int>(p.work.size());
        ZHETRD_2STAGE("N", "L", &n, p.A.data(), &n, p.d.data(), p.b.data(), p.tau.data(),
                      hous.data(), &lhous, p.work.data(), &lwork, &info);
    } else {
        std::fprintf(stderr, "unknown method %s\n", method.c_str());
        std::exit(2);
    }
    const double t = since(t0);
    if (info != 0)
        std::fprintf(stderr, "%s: INFO = %d\n", method.c_str(), info);
    return t;
}

/* The largest workspace any method asks for at order n (half-bandwidths
 * up to 128). */
size_t workspaceFor(int n)
{
    size_t need = std::max(static_cast<size_t>(n) * 64, zentrova::cshTwoStageWorkspace(n, 128));
    Complex q{};
    const lapack_int query = -1;
    lapack_int info = 0;
    CVec A(1);
    std::vector<double> d(1);
    ZHETRD("L", &n, A.data(), &n, d.data(), d.data(), A.data(), &q, &query, &info);
    need = std::max(need, static_cast<size_t>(q.re));
    Complex h{};
    ZHETRD_2STAGE("N", "L", &n, A.data(), &n, d.data(), d.data(), A.data(), &h, &query, &q, &query,
                  &info);
    need = std::max(need, static_cast<size_t>(q.re));
    return need;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes{1024, 2048}, blocks, bands;
    int reps = 3;
    std::vector<std::string> methods{"symv_own",  "zsymv", "zhemv",  "zcshtrd",      "zcshtrd_gtr",
                                     "two_stage", "band",  "zhetrd", "zhetrd_2stage"};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "-n")
            sizes = parseList(argv[i + 1]);
        else if (opt == "-r")
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "-b")
            blocks = parseList(argv[i + 1]);
        else if (opt == "-k")
            bands = parseList(argv[i + 1]);
        else if (opt == "-m") {
            methods.clear();
            std::stringstream in(argv[i + 1]);
            std::string item;
            while (std::getline(in, item, ','))
                methods.push_back(item);
        } else {
            std::fprintf(stderr, "usage: %s [-n LIST] [-r REPS] [-b LIST] [-k LIST] [-m LIST]\n",
                         argv[0]);
            return 2;
        }
    }
    for (int nb : blocks)
        methods.push_back("nb=" + std::to_string(nb));
    for (int kd : bands)
        methods.push_back("kd=" + std::to_string(kd));

    std::printf("%-14s %6s %6s %12s %10s\n", "method", "n", "rounds", "median_s", "Gflop/s");
    for (int n : sizes) {
        Problem p;
        p.n = n;
        p.sym = randomMatrix(n, false);
        p.herm = randomMatrix(n, true);
        p.x = CVec(p.sym.begin(), p.sym.begin() + n);
        p.y.resize(n);
        p.a.resize(n);
        p.tau.resize(n);
        p.d.resize(n);
        p.b.resize(n);
        p.work.resize(workspaceFor(n));
        std::vector<std::vector<double>> times(methods.size());
        for (int r = 0; r < reps; ++r)
            for (size_t m = 0; m < methods.size(); ++m)
                times[m].push_back(runMethod(methods[m], p));
        for (size_t m = 0; m < methods.size(); ++m) {
            const double t = median(times[m]);
            const bool product =
                methods[m] == "symv_own" || methods[m] == "zsymv" || methods[m] == "zhemv";
            const double flops = product ? 8.0 * n * n : 0.0;
            std::printf("%-14s %6d %6d %12.4g", methods[m].c_str(), n, reps, t);
            if (product)
                std::printf(" %10.2f\n", flops / t * 1e-9);
            else
                std::printf(" %10s\n", "-");
        }
        std::fflush(stdout);
    }
    return 0;
}
