// Every call stands alone, through the public interface only.
//
// "A call leaves nothing behind": after each stop and each failure of each
// entry, every entry run next on that thread gives the bits it gives on a
// fresh thread.
// "Concurrent calls": every entry run in two and in eight threads at once,
// and all of them at once, gives the bits of a call run alone.
//
// The entries run on fixed inputs (seeded options, fixed matrices), so that
// their outputs repeat exactly; each probe returns the bytes of all of its
// outputs and its INFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zentrova/takagi.h>
#include <zentrova/zcshtrd.h>
#include <zentrova/zcstkk.h>
#include <zentrova/zcstrd.h>

#include "support/alloc_seam.h"
#include "support/names.h"
#include "support/numeric.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <typename T>
void append(Bytes &out, const T *x, size_t count)
{
    const auto *p = reinterpret_cast<const unsigned char *>(x);
    out.insert(out.end(), p, p + sizeof(T) * count);
}

template <typename T>
void append(Bytes &out, const std::vector<T> &x)
{
    append(out, x.data(), x.size());
}

void appendInfo(Bytes &out, int info) { append(out, &info, 1); }

// ---------------------------------------------------------------------------
// The inputs.

// Above the Householder congruence's crossover (128 columns), so that it
// runs its blocked panels and reports between them.
const int kReduceN = 400;
const int kLanczosN = 96, kLanczosP = 8;
const int kTridiagonalN = 200;
const int kFewN = 300, kFewK = 4;

const CVec &denseA()
{
    static const CVec A = randomSymmetric(kReduceN, 4242);
    return A;
}

const CVec &smallA()
{
    static const CVec A = randomSymmetric(kLanczosN, 4343);
    return A;
}

const CVec &fewA()
{
    static const CVec A = randomSymmetric(kFewN, 4444);
    return A;
}

struct Tridiagonal {
    CVec a;
    std::vector<double> b;
};

const Tridiagonal &tridiagonal()
{
    static const Tridiagonal t = [] {
        std::mt19937_64 g(4545);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Tridiagonal r;
        for (int i = 0; i < kTridiagonalN; ++i)
            r.a.push_back(Complex{u(g), u(g)});
        for (int i = 0; i + 1 < kTridiagonalN; ++i)
            r.b.push_back(std::fabs(u(g)));
        return r;
    }();
    return t;
}

// Hankel samples: three damped exponentials and a little noise.
const CVec &samples()
{
    static const CVec c = [] {
        std::mt19937_64 g(4646);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        CVec r(2 * kFewN - 1);
        for (size_t t = 0; t < r.size(); ++t) {
            const double x = static_cast<double>(t);
            r[t] = Complex{std::exp(-0.002 * x) * std::cos(0.3 * x) +
                               0.5 * std::exp(-0.004 * x) * std::cos(1.1 * x) + 1e-3 * u(g),
                           std::exp(-0.003 * x) * std::sin(0.7 * x) + 1e-3 * u(g)};
        }
        return r;
    }();
    return c;
}

// A banded complex symmetric matrix in compressed columns, lower triangle.
struct Sparse {
    std::vector<long long> colptr;
    std::vector<int> rowind;
    CVec values;
};

const Sparse &sparseA()
{
    static const Sparse s = [] {
        std::mt19937_64 g(4747);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Sparse r;
        r.colptr.push_back(0);
        for (int j = 0; j < kFewN; ++j) {
            for (int i = j; i < std::min(kFewN, j + 4); ++i) {
                r.rowind.push_back(i);
                r.values.push_back(Complex{u(g) + (i == j ? 0.01 * j : 0.0), u(g)});
            }
            r.colptr.push_back(static_cast<long long>(r.rowind.size()));
        }
        return r;
    }();
    return s;
}

ZcstkkOptions fewOptions()
{
    ZcstkkOptions o;
    zcstkkDefaults(&o);
    o.seed = 77;
    return o;
}

// The caller's product for zcstkk: Y = A X by plain loops on fewA().
int loopProduct(void *, int n, int p, const Complex *X, int ldx, Complex *Y, int ldy)
{
    const CVec &A = fewA();
    for (int t = 0; t < p; ++t)
        for (int i = 0; i < n; ++i) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j) {
                const Complex a = A[i + static_cast<size_t>(n) * j];
                const Complex x = X[j + static_cast<size_t>(ldx) * t];
                re += a.re * x.re - a.im * x.im;
                im += a.re * x.im + a.im * x.re;
            }
            Y[i + static_cast<size_t>(ldy) * t] = Complex{re, im};
        }
    return 0;
}

// ---------------------------------------------------------------------------
// The probes: each public entry that computes, on its fixed input.

Bytes runZcstrdx()
{
    const int n = kLanczosN, p = kLanczosP;
    static const CVec S = randomOrthonormal(n, p, 4848);
    const ZcstrdOptions o = seededOptions(3, 5, 7, 9);
    CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
    std::vector<double> b(n - 1);
    ZcstrdStats stats{};
    int info = 99;
    zcstrdx(&n, smallA().data(), &n, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n, P.data(),
            &n, &o, &stats, &info);
    Bytes out;
    appendInfo(out, info);
    append(out, a);
    append(out, b);
    append(out, Q);
    append(out, P);
    append(out, &stats.lanReorthVectors, 1);
    return out;
}

// zcshtrd, then zcshgtr on its reflectors and zcshmtr applying them to A.
struct Householder {
    Bytes reduce, form, apply;
};

Householder runHouseholder()
{
    const int n = kReduceN;
    CVec R = denseA(), a(n), tau(n);
    std::vector<double> b(n);
    Complex query{};
    int minus = -1, info = 99;
    zcshtrd("L", &n, R.data(), &n, a.data(), b.data(), tau.data(), &query, &minus, &info);
    int lwork = static_cast<int>(query.re);
    zcshmtr("L", "L", "N", &n, &n, R.data(), &n, tau.data(), nullptr, &n, &query, &minus, &info);
    lwork = std::max({lwork, static_cast<int>(query.re), n});
    CVec work(lwork);
    Householder h;
    zcshtrd("L", &n, R.data(), &n, a.data(), b.data(), tau.data(), work.data(), &lwork, &info);
    appendInfo(h.reduce, info);
    append(h.reduce, R);
    append(h.reduce, a);
    append(h.reduce, b.data(), n - 1);
    append(h.reduce, tau.data(), n - 1);

    CVec C = denseA();
    zcshmtr("L", "L", "C", &n, &n, R.data(), &n, tau.data(), C.data(), &n, work.data(), &lwork,
            &info);
    appendInfo(h.apply, info);
    append(h.apply, C);

    zcshgtr("L", &n, R.data(), &n, tau.data(), work.data(), &lwork, &info);
    appendInfo(h.form, info);
    append(h.form, R);
    return h;
}

Bytes runZcttkf()
{
    const int n = kTridiagonalN;
    const Tridiagonal &t = tridiagonal();
    std::vector<double> sigma(n);
    CVec V(static_cast<size_t>(n) * n);
    int info = 99;
    zcttkf("V", &n, t.a.data(), t.b.data(), sigma.data(), V.data(), &n, &info);
    Bytes out;
    appendInfo(out, info);
    append(out, sigma);
    append(out, V);
    return out;
}

Bytes runZcstkf(const char *jobw, int method, const CVec &A, int n, int p)
{
    ZcstrdOptions o = seededOptions(11, 13, 17, 19, ZCSTRD_FULL);
    o.method = method;
    std::vector<double> sigma(n);
    CVec W(static_cast<size_t>(n) * n);
    int info = 99;
    zcstkf(jobw, &n, A.data(), &n, &p, sigma.data(), W.data(), &n, &o, &info);
    Bytes out;
    appendInfo(out, info);
    append(out, sigma);
    if (jobw[0] == 'V')
        append(out, W);
    return out;
}

Bytes fewOutputs(int info, const std::vector<double> &sigma, const CVec &W,
                 const std::vector<double> &residual, const ZcstkkStats &stats)
{
    Bytes out;
    appendInfo(out, info);
    append(out, sigma);
    append(out, W);
    append(out, residual);
    append(out, &stats.products, 1);
    append(out, &stats.restarts, 1);
    return out;
}

enum class Few { Dense, Hankel, Sparse, Product };

Bytes runFew(Few which)
{
    const int n = kFewN, k = kFewK;
    const ZcstkkOptions o = fewOptions();
    std::vector<double> sigma(k), residual(k);
    CVec W(static_cast<size_t>(n) * k);
    ZcstkkStats stats{};
    int info = 99;
    switch (which) {
    case Few::Dense:
        zcstkkDense(&n, &k, fewA().data(), &n, &o, sigma.data(), W.data(), &n, residual.data(),
                    &stats, &info);
        break;
    case Few::Hankel: {
        const long long nc = static_cast<long long>(samples().size());
        zcstkkHankel(&n, &k, samples().data(), &nc, &o, sigma.data(), W.data(), &n, residual.data(),
                     &stats, &info);
        break;
    }
    case Few::Sparse:
        zcstkkSparse(&n, &k, "L", sparseA().colptr.data(), sparseA().rowind.data(),
                     sparseA().values.data(), &o, sigma.data(), W.data(), &n, residual.data(),
                     &stats, &info);
        break;
    case Few::Product:
        zcstkk(&n, &k, loopProduct, nullptr, &o, sigma.data(), W.data(), &n, residual.data(),
               &stats, &info);
        break;
    }
    return fewOutputs(info, sigma, W, residual, stats);
}

struct Probe {
    const char *name;
    std::function<Bytes()> run;
};

const std::vector<Probe> &probes()
{
    static const std::vector<Probe> all = {
        {"zcstrdx", runZcstrdx},
        {"zcshtrd", [] { return runHouseholder().reduce; }},
        {"zcshmtr", [] { return runHouseholder().apply; }},
        {"zcshgtr", [] { return runHouseholder().form; }},
        {"zcttkf", runZcttkf},
        {"zcstkfValues", [] { return runZcstkf("N", ZCSTKF_HOUSEHOLDER, denseA(), kReduceN, 0); }},
        {"zcstkfVectors", [] { return runZcstkf("V", ZCSTKF_HOUSEHOLDER, fewA(), kFewN, 0); }},
        {"zcstkfLanczos",
         [] { return runZcstkf("V", ZCSTKF_LANCZOS, smallA(), kLanczosN, kLanczosP); }},
        {"zcstkkDense", [] { return runFew(Few::Dense); }},
        {"zcstkkHankel", [] { return runFew(Few::Hankel); }},
        {"zcstkkSparse", [] { return runFew(Few::Sparse); }},
        {"zcstkk", [] { return runFew(Few::Product); }},
    };
    return all;
}

// What each probe gives on a thread of its own that has run nothing else.
const Bytes &fresh(size_t probe)
{
    static std::mutex lock;
    static std::map<size_t, Bytes> cache;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = cache.find(probe);
    if (it == cache.end()) {
        Bytes b;
        std::thread([&] { b = probes()[probe].run(); }).join();
        it = cache.emplace(probe, std::move(b)).first;
    }
    return it->second;
}

int infoOf(const Bytes &b)
{
    int info = 0;
    std::memcpy(&info, b.data(), sizeof info);
    return info;
}

// ---------------------------------------------------------------------------
// "A call leaves nothing behind".

int stopAtOnce(int, double, void *) { return 1; }
int stopAtTridiagonal(int stage, double, void *) { return stage == ZCSTKF_STAGE_TRIDIAGONAL; }
int stopInLanczos(int stage, double, void *) { return stage == ZCSTRD_STAGE_LANCZOS; }
int stopFewAt(long long products, void *) { return products >= 3 ? 1 : 0; }
int failingProduct(void *, int, int, const Complex *, int, Complex *, int) { return 1; }

// One call that ends early: its INFO and what it is.
struct Disturbance {
    const char *name;
    int info;  // what the call must return
    std::function<int()> run;
};

int stoppedZcstkf(const char *jobw, int method, int (*progress)(int, double, void *))
{
    const int n = method == ZCSTKF_LANCZOS ? kLanczosN : kReduceN;
    const int p = method == ZCSTKF_LANCZOS ? kLanczosP : 0;
    const CVec &A = method == ZCSTKF_LANCZOS ? smallA() : denseA();
    ZcstrdOptions o = seededOptions(1, 2, 3, 5, ZCSTRD_FULL);
    o.method = method;
    o.progress = progress;
    std::vector<double> sigma(n);
    CVec W(static_cast<size_t>(n) * n);
    int info = 99;
    zcstkf(jobw, &n, A.data(), &n, &p, sigma.data(), W.data(), &n, &o, &info);
    return info;
}

int stoppedZcstrdx()
{
    const int n = kLanczosN, p = kLanczosP;
    const CVec S = randomOrthonormal(n, p, 11);
    ZcstrdOptions o = seededOptions(1, 2, 3, 5);
    o.progress = stopAtOnce;
    CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
    std::vector<double> b(n - 1);
    int info = 99;
    zcstrdx(&n, smallA().data(), &n, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n, P.data(),
            &n, &o, nullptr, &info);
    return info;
}

int endedFew(ZcstkkProduct product, int (*progress)(long long, void *))
{
    const int n = kFewN, k = kFewK;
    ZcstkkOptions o = fewOptions();
    o.progress = progress;
    std::vector<double> sigma(k), residual(k);
    CVec W(static_cast<size_t>(n) * k);
    int info = 99;
    if (product == nullptr)
        zcstkkDense(&n, &k, fewA().data(), &n, &o, sigma.data(), W.data(), &n, residual.data(),
                    nullptr, &info);
    else
        zcstkk(&n, &k, product, nullptr, &o, sigma.data(), W.data(), &n, residual.data(), nullptr,
               &info);
    return info;
}

// The k-th allocation of the call fails (seam::failAt); the seam is
// disarmed again before the probes run.
int withFailedAllocation(long k, const std::function<int()> &call)
{
    seam::Scope scope;
    seam::failAt(k);
    return call();
}

const Disturbance kDisturbances[] = {
    {"zcstkfValuesStopped", ZCSTKF_STOPPED,
     [] { return stoppedZcstkf("N", ZCSTKF_HOUSEHOLDER, stopAtOnce); }},
    {"zcstkfVectorsStoppedAtTheTridiagonalStage", ZCSTKF_STOPPED,
     [] { return stoppedZcstkf("V", ZCSTKF_HOUSEHOLDER, stopAtTridiagonal); }},
    {"zcstkfLanczosStopped", ZCSTKF_STOPPED,
     [] { return stoppedZcstkf("V", ZCSTKF_LANCZOS, stopInLanczos); }},
    {"zcstrdxStopped", ZCSTRD_STOPPED, stoppedZcstrdx},
    {"zcstkkDenseStopped", ZCSTKK_STOPPED, [] { return endedFew(nullptr, stopFewAt); }},
    {"zcstkkProductFailed", 3, [] { return endedFew(failingProduct, nullptr); }},
    {"zcstkfNoStorage", 1,
     [] {
         return withFailedAllocation(
             3, [] { return stoppedZcstkf("V", ZCSTKF_HOUSEHOLDER, nullptr); });
     }},
    {"zcstkfLanczosNoStorage", 1,
     [] {
         return withFailedAllocation(12,
                                     [] { return stoppedZcstkf("N", ZCSTKF_LANCZOS, nullptr); });
     }},
    {"zcttkfNoStorage", 1,
     [] {
         return withFailedAllocation(2, [] {
             const int n = kTridiagonalN;
             std::vector<double> sigma(n);
             CVec V(static_cast<size_t>(n) * n);
             int info = 99;
             zcttkf("V", &n, tridiagonal().a.data(), tridiagonal().b.data(), sigma.data(), V.data(),
                    &n, &info);
             return info;
         });
     }},
    {"zcstkkNoStorage", 1,
     [] { return withFailedAllocation(2, [] { return endedFew(nullptr, nullptr); }); }},
    {"zcshtrdBadArgument", -4,
     [] {
         const int n = 8, lda = 4, lwork = 64;
         CVec A(64), a(n), tau(n), work(lwork);
         std::vector<double> b(n);
         int info = 99;
         zcshtrd("L", &n, A.data(), &lda, a.data(), b.data(), tau.data(), work.data(), &lwork,
                 &info);
         return info;
     }},
};

void PrintTo(const Disturbance &d, std::ostream *os) { *os << d.name; }

class CallLeavesNothingBehind : public ::testing::TestWithParam<Disturbance> {};

TEST_P(CallLeavesNothingBehind, EveryEntryAfterItGivesTheBitsOfAFreshThread)
{
    const Disturbance &d = GetParam();
    for (size_t k = 0; k < probes().size(); ++k)
        ASSERT_EQ(infoOf(fresh(k)), 0) << probes()[k].name;
    // Each entry right after the disturbing call, all on one thread.
    std::vector<int> info(probes().size(), 99);
    std::vector<Bytes> after(probes().size());
    std::thread([&] {
        for (size_t k = 0; k < probes().size(); ++k) {
            info[k] = d.run();
            after[k] = probes()[k].run();
        }
    }).join();
    for (size_t k = 0; k < probes().size(); ++k) {
        EXPECT_EQ(info[k], d.info) << "the disturbing call did not end as it should";
        EXPECT_TRUE(after[k] == fresh(k)) << probes()[k].name << " after " << d.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CallLeavesNothingBehind, ::testing::ValuesIn(kDisturbances),
                         names::ByName());

// ---------------------------------------------------------------------------
// "Concurrent calls". The threads start together at a gate, so that their
// calls overlap.

class Gate {
public:
    explicit Gate(int count) : left_(count) {}
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (--left_ == 0)
            open_.notify_all();
        else
            open_.wait(hold, [this] { return left_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    int left_;
};

// Runs jobs[t] on thread t, all started at once; returns their outputs.
std::vector<Bytes> atOnce(const std::vector<std::function<Bytes()>> &jobs)
{
    std::vector<Bytes> out(jobs.size());
    Gate gate(static_cast<int>(jobs.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            gate.arriveAndWait();
            out[t] = jobs[t]();
        });
    for (std::thread &t : threads)
        t.join();
    return out;
}

struct ConcurrentCase {
    size_t probe;
    int threads;
};

std::vector<ConcurrentCase> concurrentCases()
{
    std::vector<ConcurrentCase> cases;
    for (size_t k = 0; k < probes().size(); ++k)
        for (int t : {2, 8})
            cases.push_back({k, t});
    return cases;
}

void PrintTo(const ConcurrentCase &c, std::ostream *os)
{
    *os << probes()[c.probe].name << " in " << c.threads << " threads";
}

class ConcurrentCallsThread : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(ConcurrentCallsThread, SameEntryInManyThreadsGivesTheSerialBits)
{
    const ConcurrentCase &c = GetParam();
    const Bytes &serial = fresh(c.probe);
    ASSERT_EQ(infoOf(serial), 0);
    const std::vector<Bytes> out =
        atOnce(std::vector<std::function<Bytes()>>(c.threads, probes()[c.probe].run));
    for (int t = 0; t < c.threads; ++t)
        EXPECT_TRUE(out[t] == serial) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(Table, ConcurrentCallsThread, ::testing::ValuesIn(concurrentCases()),
                         [](const ::testing::TestParamInfo<ConcurrentCase> &info) {
                             return std::string(probes()[info.param.probe].name) + "_" +
                                    std::to_string(info.param.threads) + "threads";
                         });

// Every entry at once, each in a thread of its own, twice over.
TEST(ConcurrentCallsThread, EveryEntryAtOnceGivesTheSerialBits)
{
    std::vector<std::function<Bytes()>> jobs;
    for (int round = 0; round < 2; ++round)
        for (const Probe &p : probes())
            jobs.push_back(p.run);
    const std::vector<Bytes> out = atOnce(jobs);
    for (size_t t = 0; t < jobs.size(); ++t) {
        const size_t k = t % probes().size();
        EXPECT_TRUE(out[t] == fresh(k)) << probes()[k].name;
    }
}

}  // namespace
