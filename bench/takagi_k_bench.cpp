// zcstkkHankel timed at one order: the C side of the comparison with
// scipy's svds (the Python benchmark of the same signal).
//
//     zentrova_takagi_k_bench n k [rounds [p [m]]]
//
// The signal: 2n - 1 samples of three damped complex exponentials and
// uniform noise,
//     c_t = sum_r a_r exp(-d_r t / n + i w_r t) + 1e-3 (u_t + i v_t),
// a = (1, 0.7, 0.4), d = (1, 2, 3), w = 2 pi (0.11, 0.23, 0.37), u, v
// uniform on (-1, 1) from std::mt19937_64 seeded 2385 (the damping scaled
// with n, so that the three values of the signal grow like n at every
// order, above a noise floor of about 1e-3 sqrt(n)); k > 3 pairs reach into
// the noise's values, which lie close together. Each round is one call with the default options; the
// program prints per round the time, products, calls, restarts and the
// largest residual / sigma(1), then the median time, and the peak resident
// memory of the process (getrusage, the samples and W included) and the
// bytes the call holds by its documented formula.
#include <zentrova/zcstkk.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<Complex> signal(long long count, int n)
{
    const double pi = 3.14159265358979323846;
    const double a[3] = {1.0, 0.7, 0.4}, d[3] = {1.0, 2.0, 3.0}, f[3] = {0.11, 0.23, 0.37};
    std::mt19937_64 gen(2385);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> c(static_cast<size_t>(count));
    for (long long t = 0; t < count; ++t) {
        std::complex<double> s(1e-3 * u(gen), 1e-3 * u(gen));
        for (int r = 0; r < 3; ++r) {
            const double x = static_cast<double>(t) / n;
            s += a[r] * std::exp(std::complex<double>(-d[r] * x,
                                                      2.0 * pi * f[r] * static_cast<double>(t)));
        }
        c[static_cast<size_t>(t)] = Complex{s.real(), s.imag()};
    }
    return c;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s n k [rounds [p [m]]]\n", argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[1]), k = std::atoi(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int p = argc > 4 ? std::atoi(argv[4]) : 0;
    const int mGiven = argc > 5 ? std::atoi(argv[5]) : 0;
    const long long nc = 2LL * n - 1;
    const std::vector<Complex> c = signal(nc, n);
    std::vector<Complex> W(static_cast<size_t>(n) * k);
    std::vector<double> sigma(k), residual(k);
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.p = p;
    o.m = mGiven;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        ZcstkkStats stats{};
        int info = 0;
        const auto t0 = std::chrono::steady_clock::now();
        zcstkkHankel(&n, &k, c.data(), &nc, &o, sigma.data(), W.data(), &n, residual.data(), &stats,
                     &info);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (info != 0) {
            std::fprintf(stderr, "zcstkkHankel: INFO = %d\n", info);
            return 1;
        }
        times.push_back(seconds);
        const double worst = *std::max_element(residual.begin(), residual.end()) / sigma[0];
        std::printf("n %d k %d round %d: %.3f s, products %lld, calls %lld, restarts %d, "
                    "max residual %.2e sigma1, sigma1 %.6g sigmak %.6g\n",
                    n, k, round, seconds, stats.products, stats.calls, stats.restarts, worst,
                    sigma[0], sigma[k - 1]);
    }
    std::sort(times.begin(), times.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int pp = p > 0 ? p : 1;
    int m = std::max(2 * k + pp, 20);
    m = mGiven > 0 ? mGiven : std::min((m + pp - 1) / pp * pp, n);
    // Q (m + p), X (p) and, for the transforms, (p + 1) L with L <= 2.2 n
    // or so; counted at L = 2n here.
    const double held = 16.0 * n * (m + 2 * pp) + 16.0 * 2.0 * n * (pp + 1);
    std::printf("n %d k %d: median %.3f s over %d rounds; peak RSS %.1f MB; held by the call "
                "about %.1f MB (m = %d)\n",
                n, k, times[times.size() / 2], rounds,
                static_cast<double>(usage.ru_maxrss) / 1024.0, held / 1e6, m);
    return 0;
}
