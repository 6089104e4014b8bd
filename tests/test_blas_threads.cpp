// The BLAS's thread setting as the library's limiters share it
// (linalg/blas_threads.h): limits nest within one call, overlapping calls in
// several threads never change the number while another is active, and the
// process gets its number back when the last one ends. A counter of the
// test stands in for OpenBLAS's setting, so that the rules are checked with
// any BLAS; it notes every change made while another thread was inside its
// BLAS region.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <zentrova/zcstrd.h>

#include "linalg/blas_threads.h"
#include "support/numeric.h"

using namespace zentrova;

namespace {

// The process's number of threads before any limiter: not 1, so that a
// limit left behind shows.
const int kProcessThreads = 8;

std::atomic<int> g_threads{kProcessThreads};
std::atomic<int> g_inside{0};      // threads inside their BLAS region
std::atomic<int> g_unsafeSets{0};  // changes while another thread was inside
thread_local bool t_inside = false;
std::mutex g_traceLock;
std::vector<int> g_trace;  // every number set, in order

int fakeGet() { return g_threads.load(); }

void fakeSet(int threads)
{
    if (g_inside.load() - (t_inside ? 1 : 0) > 0)
        ++g_unsafeSets;
    g_threads.store(threads);
    const std::lock_guard<std::mutex> hold(g_traceLock);
    g_trace.push_back(threads);
}

// What a call does between its limits: it is inside the BLAS.
struct InsideBlas {
    InsideBlas()
    {
        t_inside = true;
        ++g_inside;
    }
    ~InsideBlas()
    {
        --g_inside;
        t_inside = false;
    }
    InsideBlas(const InsideBlas &) = delete;
    InsideBlas &operator=(const InsideBlas &) = delete;
};

// Runs the threads of a test in a fixed order: step(k) waits until the
// steps before k have been taken, done() takes the current one.
class Steps {
public:
    void step(int k)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return next_ == k; });
    }
    void done()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++next_;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int next_ = 0;
};

class BlasThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_threads = kProcessThreads;
        g_unsafeSets = 0;
        g_trace.clear();
        blasReplaceThreadSetting(fakeGet, fakeSet);
    }
    void TearDown() override { blasReplaceThreadSetting(nullptr, nullptr); }

    static std::vector<int> trace()
    {
        const std::lock_guard<std::mutex> hold(g_traceLock);
        return g_trace;
    }
};

TEST_F(BlasThreads, LimitsNestWithinOneThread)
{
    {
        const BlasThreadLimit outer(3);
        EXPECT_EQ(blasThreads(), 3);
        {
            const BlasThreadLimit inner(1);
            EXPECT_EQ(blasThreads(), 1);
            {
                const BlasThreadLimit wide(3);
                const BlasThreadLimit none(0);  // the library's setting: no change
                const BlasThreadLimit same(3);  // already so: no change
                EXPECT_EQ(blasThreads(), 3);
            }
            EXPECT_EQ(blasThreads(), 1);
        }
        EXPECT_EQ(blasThreads(), 3);
    }
    EXPECT_EQ(blasThreads(), kProcessThreads);
    EXPECT_EQ(trace(), (std::vector<int>{3, 1, 3, 1, 3, kProcessThreads}));
}

// One zcstrdx call alone: its `threads`, one thread for the Lanczos stage,
// the call's number again, then the process's.
TEST_F(BlasThreads, CallAloneSetsItsLimitsAndRestores)
{
    const int n = 64, p = 8;
    const CVec A = randomSymmetric(n, 301), S = randomOrthonormal(n, p, 302);
    CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
    std::vector<double> b(n - 1);
    ZcstrdOptions o{};
    o.threads = 3;
    int info = 99;
    zcstrdx(&n, A.data(), &n, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n, P.data(), &n, &o,
            nullptr, &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(trace(), (std::vector<int>{3, 1, 3, kProcessThreads}));
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

// Two limiters in two threads that end in the order they began: restored
// one by one, the second would put back the first's number and leave it.
TEST_F(BlasThreads, ThreadsOverlappingRestoreTheProcessNumber)
{
    Steps steps;
    int seenBySecond = 0;
    std::thread first([&] {
        steps.step(0);
        auto limit = std::make_unique<BlasThreadLimit>(4);
        {
            const InsideBlas inside;
            EXPECT_EQ(blasThreads(), 4);
            steps.done();
            steps.step(2);
        }
        limit.reset();
        steps.done();
    });
    std::thread second([&] {
        steps.step(1);
        auto limit = std::make_unique<BlasThreadLimit>(1);
        {
            const InsideBlas inside;
            seenBySecond = blasThreads();
            steps.done();
            steps.step(3);
        }
        limit.reset();
        steps.done();
    });
    first.join();
    second.join();
    EXPECT_EQ(seenBySecond, 4) << "the limit set first holds while the two overlap";
    EXPECT_EQ(g_unsafeSets.load(), 0) << "the number changed while another thread was inside";
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

// A call that takes the BLAS's own setting (a guard, no limit) is active
// too: a limit in another thread must not change the number under it.
TEST_F(BlasThreads, ThreadsGuardedCallKeepsOthersFromChanging)
{
    Steps steps;
    int seenByLimited = 0;
    std::thread guarded([&] {
        steps.step(0);
        {
            const BlasCallGuard guard;
            const InsideBlas inside;
            steps.done();
            steps.step(2);
        }
        steps.done();
    });
    std::thread limited([&] {
        steps.step(1);
        {
            const BlasThreadLimit limit(2);
            const InsideBlas inside;
            seenByLimited = blasThreads();
        }
        steps.done();
    });
    guarded.join();
    limited.join();
    EXPECT_EQ(seenByLimited, kProcessThreads);
    EXPECT_EQ(g_unsafeSets.load(), 0);
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

// Calls with different limits in several threads at once, repeatedly: the
// process keeps its number, and every call succeeds.
TEST_F(BlasThreads, ThreadsCallingWithDifferentLimitsLeaveTheProcessNumber)
{
    const int n = 32, p = 4, rounds = 3;
    const CVec A = randomSymmetric(n, 303), S = randomOrthonormal(n, p, 304);
    const int limits[] = {1, 2, 0, 3};
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CVec a(n), Q(static_cast<size_t>(n) * n), P(Q.size());
            std::vector<double> b(n - 1);
            ZcstrdOptions o{};
            o.threads = limits[t];
            for (int r = 0; r < rounds; ++r) {
                int info = 99;
                zcstrdx(&n, A.data(), &n, &p, S.data(), &n, a.data(), b.data(), Q.data(), &n,
                        P.data(), &n, &o, nullptr, &info);
                failures[t] += info != 0 ? 1 : 0;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

// A region of the library's threads inside a call, while another thread's
// call is active: it waits for that call to end, then holds the BLAS to one
// thread and reports the process's number; a call that starts in a third
// thread meanwhile waits for the region's end, and then finds the process's
// number set again (its own limit does not apply: the region's call is still
// active). Nothing is changed while another thread is inside.
TEST_F(BlasThreads, ThreadsRegionTakesTheProcessAlone)
{
    Steps steps;
    std::atomic<bool> otherLeaving{false}, lateStarted{false};
    bool enteredAfterOther = false;
    int settingInside = 0, reportedInside = 0, seenByLate = 0;
    std::thread other([&] {
        steps.step(0);
        auto limit = std::make_unique<BlasThreadLimit>(3);
        {
            const InsideBlas inside;
            steps.done();
            steps.step(2);
        }
        otherLeaving = true;
        limit.reset();
    });
    std::thread region([&] {
        steps.step(1);
        const BlasThreadLimit call(kProcessThreads);  // a call that changes nothing
        steps.done();
        std::thread late;
        {
            const BlasThreadsRegion held;
            enteredAfterOther = otherLeaving.load();
            const InsideBlas inside;
            settingInside = g_threads.load();
            reportedInside = blasThreads();
            late = std::thread([&] {
                lateStarted = true;
                const BlasThreadLimit limit(2);
                const InsideBlas lateInside;
                seenByLate = g_threads.load();
            });
            while (!lateStarted.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        late.join();
    });
    other.join();
    region.join();
    EXPECT_TRUE(enteredAfterOther) << "the region began while another call was active";
    EXPECT_EQ(settingInside, 1);
    EXPECT_EQ(reportedInside, kProcessThreads);
    EXPECT_EQ(seenByLate, kProcessThreads) << "a call started during the region ran beside it";
    EXPECT_EQ(g_unsafeSets.load(), 0);
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

// Regions in several threads, each inside a call and all wanting the
// process at once, repeatedly: they take turns (never two at a time, none
// waiting for another forever), each sees one BLAS thread and the process's
// number, and the process keeps its number.
TEST_F(BlasThreads, ThreadsRegionsTakeTurns)
{
    const int threads = 4, rounds = 20;
    std::atomic<int> inRegion{0}, mostAtOnce{0}, wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                const BlasCallGuard call;
                const BlasThreadsRegion held;
                const int now = ++inRegion;
                int most = mostAtOnce.load();
                while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                }
                if (g_threads.load() != 1 || blasThreads() != kProcessThreads)
                    ++wrong;
                std::this_thread::yield();
                --inRegion;
            }
        });
    for (std::thread &t : pool)
        t.join();
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(g_threads.load(), kProcessThreads);
}

}  // namespace
