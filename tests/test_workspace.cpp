// The Takagi entries with a caller's workspace (zcstkfw, zcstkfxw,
// zcttkfw): the same bits as without one; from the second call of the
// same sizes on nothing from the heap; a failed allocation or a workspace
// shared by two threads still gives right results; the buffer's blocks
// keep the allocation routine's contract.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <zentrova/takagi.h>

#include "linalg/memory.h"
#include "support/alloc_seam.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi/workspace.h"

namespace {

struct Job {
    const char *name;
    char job;    // 'N' or 'V'
    int method;  // ZCSTKF_HOUSEHOLDER or ZCSTKF_LANCZOS; -1: zcttkf on a tridiagonal
    int n;
};

void PrintTo(const Job &j, std::ostream *os) { *os << j.name; }

struct Result {
    int info = 99;
    std::vector<double> sigma;
    CVec W;
    bool operator==(const Result &o) const
    {
        return info == o.info && sigma.size() == o.sigma.size() &&
               std::memcmp(sigma.data(), o.sigma.data(), sizeof(double) * sigma.size()) == 0 &&
               W.size() == o.W.size() &&
               std::memcmp(W.data(), o.W.data(), sizeof(Complex) * W.size()) == 0;
    }
};

// The job on the matrix of `seed`, with `work` (null: the plain entry).
Result run(const Job &j, unsigned seed, ZcstkfWorkspace *work)
{
    const int n = j.n, p = 0;
    Result r;
    r.sigma.assign(n, 0.0);
    r.W.assign(j.job == 'V' ? static_cast<size_t>(n) * n : 1, Complex{0.0, 0.0});
    if (j.method < 0) {
        std::mt19937_64 g(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        CVec a(n);
        std::vector<double> b(n);
        for (int i = 0; i < n; ++i) {
            a[i] = Complex{u(g), u(g)};
            b[i] = std::fabs(u(g));
        }
        if (work != nullptr)
            zcttkfw(&j.job, &n, a.data(), b.data(), r.sigma.data(), r.W.data(), &n, work, &r.info);
        else
            zcttkf(&j.job, &n, a.data(), b.data(), r.sigma.data(), r.W.data(), &n, &r.info);
        return r;
    }
    const CVec A = randomSymmetric(n, seed);
    ZcstrdOptions o = seededOptions(5, 6, 7, 9, ZCSTRD_FULL);
    o.method = j.method;
    if (work != nullptr)
        zcstkfw(&j.job, &n, A.data(), &n, &p, r.sigma.data(), r.W.data(), &n, &o, work, &r.info);
    else
        zcstkf(&j.job, &n, A.data(), &n, &p, r.sigma.data(), r.W.data(), &n, &o, &r.info);
    return r;
}

long heapBlocksOfLastCall(ZcstkfWorkspace *work) { return zentrova::workspaceOf(work)->heapTaken; }

const Job kJobs[] = {
    {"householderValues", 'N', ZCSTKF_HOUSEHOLDER, 300},
    {"householderVectors", 'V', ZCSTKF_HOUSEHOLDER, 200},
    {"lanczosVectors", 'V', ZCSTKF_LANCZOS, 96},
    {"tridiagonalVectors", 'V', -1, 300},
    {"tridiagonalValues", 'N', -1, 300},
};

class Workspace : public ::testing::TestWithParam<Job> {};

TEST_P(Workspace, SameBitsAndNothingFromTheHeapAfterTheFirstCall)
{
    const Job &j = GetParam();
    ZcstkfWorkspace *work = zcstkfWorkspaceCreate(0);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(zcstkfWorkspaceBytes(work), 0u);
    for (unsigned seed : {1u, 2u, 3u}) {
        const Result plain = run(j, seed, nullptr);
        ASSERT_EQ(plain.info, 0);
        EXPECT_TRUE(run(j, seed, work) == plain) << "seed " << seed;
        if (seed > 1) {
            EXPECT_EQ(heapBlocksOfLastCall(work), 0) << "seed " << seed;
        }
    }
    EXPECT_GT(zcstkfWorkspaceBytes(work), 0u);
    // A smaller order fits the buffer as it is.
    Job smaller = j;
    smaller.n = j.n / 2;
    EXPECT_TRUE(run(smaller, 4, work) == run(smaller, 4, nullptr));
    EXPECT_EQ(heapBlocksOfLastCall(work), 0);
    zcstkfWorkspaceFree(work);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Workspace, ::testing::ValuesIn(kJobs), names::ByName());

// A workspace sized at its creation serves even the first call.
TEST(WorkspaceSized, FirstCallFromTheBuffer)
{
    const Job j{"householderVectors", 'V', ZCSTKF_HOUSEHOLDER, 200};
    ZcstkfWorkspace *probe = zcstkfWorkspaceCreate(0);
    run(j, 1, probe);
    run(j, 1, probe);
    const size_t need = zcstkfWorkspaceBytes(probe);
    zcstkfWorkspaceFree(probe);
    ZcstkfWorkspace *work = zcstkfWorkspaceCreate(need);
    EXPECT_TRUE(run(j, 1, work) == run(j, 1, nullptr));
    EXPECT_EQ(heapBlocksOfLastCall(work), 0);
    zcstkfWorkspaceFree(work);
}

// Every allocation of a call made to fail in turn: INFO 1 and nothing held
// but the workspace's own buffer; the next call is right.
TEST(WorkspaceNoStorage, EveryFailureGivesInfoOneAndTheNextCallIsRight)
{
    const Job j{"householderVectors", 'V', ZCSTKF_HOUSEHOLDER, 160};
    const Result plain = run(j, 7, nullptr);
    ZcstkfWorkspace *work = zcstkfWorkspaceCreate(0);
    run(j, 7, work);  // grows the buffer
    long calls = 0;
    {
        seam::Scope scope;
        run(j, 7, work);
        calls = seam::allocations();
    }
    ASSERT_GT(calls, 0);
    for (long k = 1; k <= calls; ++k) {
        Result r;
        long held = 0;
        {
            seam::Scope scope;
            seam::failAt(k);
            r = run(j, 7, work);
            held = seam::live();
        }
        // A few allocations are optional (the threads' own factors): the
        // call then goes on without them, to the same bits.
        EXPECT_TRUE(r.info == 1 || r == plain) << "allocation " << k;
        EXPECT_EQ(held, 0) << "allocation " << k;
        EXPECT_TRUE(run(j, 7, work) == plain) << "after allocation " << k;
    }
    zcstkfWorkspaceFree(work);
}

// Two threads with one workspace: one call holds it, the other runs on the
// heap; both give the bits of the plain entry.
TEST(WorkspaceThreads, SharedByTwoThreadsStillRight)
{
    const Job j{"householderVectors", 'V', ZCSTKF_HOUSEHOLDER, 200};
    const Result plain = run(j, 9, nullptr);
    ZcstkfWorkspace *work = zcstkfWorkspaceCreate(0);
    for (int round = 0; round < 3; ++round) {
        Result r[2];
        std::thread t0([&] { r[0] = run(j, 9, work); });
        std::thread t1([&] { r[1] = run(j, 9, work); });
        t0.join();
        t1.join();
        EXPECT_TRUE(r[0] == plain);
        EXPECT_TRUE(r[1] == plain);
    }
    zcstkfWorkspaceFree(work);
}

// Blocks of the buffer: aligned, with the zeroed tail pad and pad column of
// the allocation routine, stacked and popped in any order of release.
TEST(WorkspaceBlocks, KeepTheAllocationContract)
{
    ZcstkfWorkspace *work = zcstkfWorkspaceCreate(1 << 20);
    // Grow the buffer as a call would.
    run({"tridiagonalValues", 'N', -1, 8}, 1, work);
    ASSERT_GE(zcstkfWorkspaceBytes(work), size_t{1} << 20);
    {
        const zentrova::WorkspaceHold hold(zentrova::workspaceOf(work));
        const int rows = 37, cols = 5;
        auto *x = zentrova::memAllocArray<Complex>(rows, cols);
        auto *y = zentrova::memAllocArray<double>(101);
        auto *z = zentrova::memAllocArray<int>(3);
        for (void *p : {static_cast<void *>(x), static_cast<void *>(y), static_cast<void *>(z)})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % zentrova::kWorkspaceAlign, 0u);
        for (int i = 0; i < rows; ++i)
            EXPECT_TRUE(sameBits(x[static_cast<size_t>(rows) * cols + i], Complex{0.0, 0.0}));
        const auto *pad = reinterpret_cast<const unsigned char *>(y + 101);
        for (int i = 0; i < zentrova::MEM_TAIL_PAD; ++i)
            ASSERT_EQ(pad[i], 0);
        std::fill(y, y + 101, 2.5);
        zentrova::memFree(y);  // below the top: popped with z
        EXPECT_EQ(zentrova::workspaceOf(work)->depth, 3);
        zentrova::memFree(z);
        EXPECT_EQ(zentrova::workspaceOf(work)->depth, 1);
        auto *again = zentrova::memAllocArray<double>(101);
        EXPECT_EQ(static_cast<void *>(again), static_cast<void *>(y)) << "the stack was popped";
        zentrova::memFree(again);
        zentrova::memFree(x);
        EXPECT_EQ(zentrova::workspaceOf(work)->depth, 0);
        EXPECT_EQ(zentrova::workspaceOf(work)->heapTaken, 0);
    }
    zcstkfWorkspaceFree(work);
    zcstkfWorkspaceFree(nullptr);
    EXPECT_EQ(zcstkfWorkspaceBytes(nullptr), 0u);
}

}  // namespace
