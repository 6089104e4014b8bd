// zcstkkHankel timed at one order: the C side of the comparison with
// scipy's svds (the Python benchmark of the same signal).
//
//     zentrova_takagi_k_bench n k [rounds [p [m]]]
//
// The signal, the model of bench/takagi_k_vs_svds.py (its noise drawn by
// another generator): 2n - 1 samples of three damped complex exponentials
// and complex Gaussian noise,
//     c_t = sum_r a_r exp(-d_r t / (2n - 1) + i w_r t) + 0.02 g_t,
// (a, d, w) = (1, 2, 0.35), (0.6, 4, 1.1), (0.3, 1, -2.2), g_t of unit
// variance (independent real and imaginary parts of variance 1/2, from
// std::mt19937_64 seeded 2024): the damping over the whole signal, so that
// the three values of the signal grow like n at every order; k > 3 pairs
// reach into the noise's values, which lie close together. Each round is
// one call with the default options; the program prints per round the
// time, products, calls, restarts and the largest residual / sigma(1),
// then the median time and the peak resident memory of the process
// (getrusage, the samples and W included).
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

std::vector<Complex> signal(long long count)
{
    const double a[3] = {1.0, 0.6, 0.3}, d[3] = {2.0, 4.0, 1.0}, w[3] = {0.35, 1.1, -2.2};
    const double noise = 0.02 / std::sqrt(2.0);
    std::mt19937_64 gen(2024);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<Complex> c(static_cast<size_t>(count));
    for (long long t = 0; t < count; ++t) {
        const double x = static_cast<double>(t);
        std::complex<double> s(0.0, 0.0);
        for (int r = 0; r < 3; ++r)
            s += a[r] *
                 std::exp(std::complex<double>(-d[r] * x / static_cast<double>(count), w[r] * x));
        const double re = g(gen), im = g(gen);
        s += std::complex<double>(noise * re, noise * im);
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
    const std::vector<Complex> c = signal(nc);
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
    std::printf("n %d k %d: median %.3f s over %d rounds; peak RSS %.1f MB\n", n, k,
                times[times.size() / 2], rounds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
