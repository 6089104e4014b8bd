/* Pieces shared by the measurements (measure.cpp, variants.cpp): arrays
 * owned by the benchmark, row construction, and the per-call timing of a
 * single kernel. */
#ifndef ZENTROVA_BENCH_ROWS_H
#define ZENTROVA_BENCH_ROWS_H

#include <cstdint>
#include <cstdlib>
#include <string>

#include <zentrova/zcstrd.h>

#include "bench.h"

namespace bench {

inline double cube(int n) { return static_cast<double>(n) * n * n; }

/* A rows x cols complex array owned by the benchmark; released on scope
 * exit. Null when it could not be obtained (a size that overflows
 * included). */
template <typename T>
T *allocArray(long long rows, long long cols)
{
    if (rows < 0 || cols < 0 ||
        (cols > 0 && rows > static_cast<long long>(SIZE_MAX / sizeof(T)) / cols))
        return nullptr;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    return static_cast<T *>(std::malloc(sizeof(T) * (count > 0 ? count : 1)));
}
struct Array {
    Complex *m = nullptr;
    Array(long long rows, long long cols) : m(allocArray<Complex>(rows, cols)) {}
    ~Array() { std::free(m); }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
};
struct RealArray {
    double *m = nullptr;
    explicit RealArray(long long len) : m(allocArray<double>(len, 1)) {}
    ~RealArray() { std::free(m); }
    RealArray(const RealArray &) = delete;
    RealArray &operator=(const RealArray &) = delete;
};

/* "n=... p=... method", the name of a measurement in the progress lines. */
std::string label(int n, int p, const std::string &method);

/* A row with the identification and the timing filled in. */
BenchRow baseRow(int n, int p, const std::string &method, const Timing &t, int runs);

/* The counters of a reduction into the row. */
void setStats(BenchRow &r, const ZcstrdStats &s);

/* Seconds per call of `body`, from a loop that runs at least `seconds`
 * after one call that warms the caches and the library's dispatch. */
template <typename F>
double perCall(F body, double seconds = 0.2)
{
    body();
    long long calls = 0;
    const double t0 = wallNow();
    double t = 0.0;
    do {
        body();
        ++calls;
        t = wallNow() - t0;
    } while (t < seconds);
    return t / static_cast<double>(calls);
}

}  // namespace bench

#endif
