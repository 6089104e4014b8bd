/* zentrova_tridiag_takagi_bench: the vectors of the tridiagonal Takagi
 * step, T = V Sigma V^T, by the two methods behind zcttkf('V'), on the
 * spectra users have most:
 *
 *   old  inverse iteration on the real band form of order 2n (vectors.cpp)
 *   new  T split at negligible off-diagonals, each block from its singular
 *        value decomposition or, without null values and large clusters,
 *        by inverse iteration (svd_vectors.cpp: what zcttkf('V') runs)
 *   svd  the same with every block from the singular value decomposition
 *
 *     zentrova_tridiag_takagi_bench [-n LIST] [-r ROUNDS] [-s LIST] [-m LIST]
 *                                   [-old-max N]
 *
 * (default -n 256,512,1024 -r 3, every spectrum and method; -old-max skips
 * the old method above that order, default 1024). Spectra:
 *
 *   random     a random T (entries uniform in the unit square, b in [0, 1))
 *   geometric  sigma_i = 2^-(i-1), through the null tolerance
 *   rank5      five values in (0.1, 1), the rest zero
 *   halfzero   n/2 values in (0.1, 1), n/2 zeros
 *   identity   every sigma_i = 1
 *   clusters   four values in (0.1, 1), each n/4 times
 *
 * Every spectrum but random is brought to tridiagonal form from
 * A = W diag(sigma) W^T (W a random unitary matrix) by zcstrd with block
 * size 32, once per order, outside the timing. The rounds run every method
 * on every spectrum once each; the figures are medians over the rounds, with
 * ||V^H V - I||_F / (n eps) and ||T - V Sigma V^T||_F / (n ||T||_F eps) of
 * the last round. Run it on one core: OPENBLAS_NUM_THREADS=1. */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zentrova/zcstrd.h>

#include "linalg/lapack.h"
#include "takagi/takagi.h"

namespace {

using CVec = std::vector<Complex>;
const double kEps = 0x1p-53;
const int kBlock = 32;

struct Tri {
    std::vector<Complex> a;
    std::vector<double> b;
};

std::vector<int> parseList(const char *s)
{
    std::vector<int> v;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        v.push_back(std::atoi(item.c_str()));
    return v;
}

std::vector<std::string> parseNames(const char *s)
{
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        v.push_back(item);
    return v;
}

/* A random unitary n x n matrix: the Q factor of a complex Gaussian-free
 * uniform matrix. */
CVec randomUnitary(int n, std::mt19937_64 &gen)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n);
    for (Complex &z : A)
        z = Complex{u(gen), u(gen)};
    CVec tau(n);
    lapack_int lwork = 64 * n, info = 0;
    CVec work(lwork);
    zgeqrf_(&n, &n, A.data(), &n, tau.data(), work.data(), &lwork, &info);
    zungqr_(&n, &n, &n, A.data(), &n, tau.data(), work.data(), &lwork, &info);
    return A;
}

Tri reduced(const std::vector<double> &s, unsigned long long seed)
{
    const int n = static_cast<int>(s.size());
    std::mt19937_64 gen(seed);
    const CVec W = randomUnitary(n, gen);
    CVec WS(W);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex &z = WS[i + static_cast<size_t>(j) * n];
            z = Complex{z.re * s[j], z.im * s[j]};
        }
    CVec A(static_cast<size_t>(n) * n);
    const Complex one{1.0, 0.0}, zero{0.0, 0.0};
    ZGEMM("N", "T", &n, &n, &n, &one, WS.data(), &n, W.data(), &n, &zero, A.data(), &n);
    const int p = n % kBlock == 0 ? kBlock : 1;
    CVec S(static_cast<size_t>(n) * p);
    {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (Complex &z : S)
            z = Complex{u(gen), 0.0};
        CVec tau(p);
        lapack_int lwork = 64 * n, info = 0;
        CVec work(lwork);
        zgeqrf_(&n, &p, S.data(), &n, tau.data(), work.data(), &lwork, &info);
        zungqr_(&n, &p, &p, S.data(), &n, tau.data(), work.data(), &lwork, &info);
    }
    CVec Q(static_cast<size_t>(n) * n), P(static_cast<size_t>(n) * n);
    Tri t;
    t.a.resize(n);
    t.b.resize(n);
    int info = 0;
    zcstrd(&n, A.data(), &p, S.data(), t.a.data(), t.b.data(), Q.data(), P.data(), &info);
    if (info != 0)
        std::fprintf(stderr, "zcstrd: info %d\n", info);
    return t;
}

Tri makeSpectrum(const std::string &name, int n)
{
    std::mt19937_64 gen(7000 + n);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    if (name == "random") {
        std::uniform_real_distribution<double> v(-1.0, 1.0);
        Tri t;
        for (int k = 0; k < n; ++k)
            t.a.push_back(Complex{v(gen), v(gen)});
        for (int k = 0; k < n; ++k)
            t.b.push_back(std::fabs(v(gen)));
        return t;
    }
    std::vector<double> s(n, 0.0);
    if (name == "geometric")
        for (int i = 0; i < n; ++i)
            s[i] = std::ldexp(1.0, -i);
    else if (name == "rank5")
        for (int i = 0; i < 5 && i < n; ++i)
            s[i] = u(gen);
    else if (name == "halfzero")
        for (int i = 0; i < n / 2; ++i)
            s[i] = u(gen);
    else if (name == "identity")
        std::fill(s.begin(), s.end(), 1.0);
    else if (name == "clusters") {
        const double d[4] = {u(gen), u(gen), u(gen), u(gen)};
        for (int i = 0; i < n; ++i)
            s[i] = d[(4 * i) / n];
    } else {
        std::fprintf(stderr, "unknown spectrum %s\n", name.c_str());
        std::exit(2);
    }
    std::sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
    return reduced(s, 9000 + n);
}

struct Accuracy {
    double unitary, residual;
};

Accuracy measure(const Tri &t, int n, const std::vector<double> &sigma, const CVec &V)
{
    const Complex one{1.0, 0.0}, zero{0.0, 0.0}, minusOne{-1.0, 0.0};
    CVec G(static_cast<size_t>(n) * n);
    ZGEMM("C", "N", &n, &n, &n, &one, V.data(), &n, V.data(), &n, &zero, G.data(), &n);
    double loss = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex z = G[i + static_cast<size_t>(j) * n];
            if (i == j)
                z.re -= 1.0;
            loss += z.re * z.re + z.im * z.im;
        }
    CVec VS(V);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Complex &z = VS[i + static_cast<size_t>(j) * n];
            z = Complex{z.re * sigma[j], z.im * sigma[j]};
        }
    CVec R(static_cast<size_t>(n) * n, Complex{0.0, 0.0});
    double normT = 0.0;
    for (int k = 0; k < n; ++k) {
        R[k + static_cast<size_t>(k) * n] = t.a[k];
        normT += t.a[k].re * t.a[k].re + t.a[k].im * t.a[k].im;
        if (k + 1 < n) {
            R[k + 1 + static_cast<size_t>(k) * n] = R[k + static_cast<size_t>(k + 1) * n] =
                Complex{t.b[k], 0.0};
            normT += 2.0 * t.b[k] * t.b[k];
        }
    }
    ZGEMM("N", "T", &n, &n, &n, &minusOne, VS.data(), &n, V.data(), &n, &one, R.data(), &n);
    double res = 0.0;
    for (const Complex &z : R)
        res += z.re * z.re + z.im * z.im;
    return {std::sqrt(loss) / (n * kEps), std::sqrt(res) / (n * std::sqrt(normT) * kEps)};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size();
    return m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {256, 512, 1024};
    std::vector<std::string> spectra = {"random",   "geometric", "rank5",
                                        "halfzero", "identity",  "clusters"};
    std::vector<std::string> methods = {"old", "new", "svd"};
    int rounds = 3, oldMax = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "-n"))
            sizes = parseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-r"))
            rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-s"))
            spectra = parseNames(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-m"))
            methods = parseNames(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-old-max"))
            oldMax = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::printf("%-6s %-10s %-4s %10s %10s %10s\n", "n", "spectrum", "meth", "median_s", "unitary",
                "residual");
    for (int n : sizes) {
        std::vector<Tri> ts;
        for (const std::string &sp : spectra)
            ts.push_back(makeSpectrum(sp, n));
        const size_t cases = spectra.size() * methods.size();
        std::vector<std::vector<double>> times(cases);
        std::vector<Accuracy> acc(cases);
        for (int r = 0; r < rounds; ++r)
            for (size_t si = 0; si < spectra.size(); ++si)
                for (size_t mi = 0; mi < methods.size(); ++mi) {
                    const bool old = methods[mi] == "old", svd = methods[mi] == "svd";
                    if (old && n > oldMax)
                        continue;
                    std::vector<double> sigma(n);
                    CVec V(static_cast<size_t>(n) * n);
                    const auto t0 = std::chrono::steady_clock::now();
                    const int info =
                        old ? zentrova::takagiVectorsInverse(n, ts[si].a.data(), ts[si].b.data(),
                                                             sigma.data(), V.data(), n)
                            : zentrova::takagiVectorsSvd(
                                  n, ts[si].a.data(), ts[si].b.data(), sigma.data(), V.data(), n,
                                  svd ? zentrova::kMethodSvd : zentrova::kMethodChoose);
                    const double sec =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                            .count();
                    if (info != 0)
                        std::fprintf(stderr, "%s %s n=%d: info %d\n", methods[mi].c_str(),
                                     spectra[si].c_str(), n, info);
                    const size_t c = si * methods.size() + mi;
                    times[c].push_back(sec);
                    if (r == rounds - 1)
                        acc[c] = measure(ts[si], n, sigma, V);
                }
        for (size_t si = 0; si < spectra.size(); ++si)
            for (size_t mi = 0; mi < methods.size(); ++mi) {
                const size_t c = si * methods.size() + mi;
                if (times[c].empty())
                    continue;
                std::printf("%-6d %-10s %-4s %10.3f %10.3f %10.3f\n", n, spectra[si].c_str(),
                            methods[mi].c_str(), median(times[c]), acc[c].unitary, acc[c].residual);
                std::fflush(stdout);
            }
    }
    return 0;
}
