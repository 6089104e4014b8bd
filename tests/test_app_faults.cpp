// Every allocation failure of the run, provoked through the allocation seam
// while the run function executes in-process: the exact output around the
// failure, the exit status, and how many blocks are still held afterwards.
//
// Allocations of a run, in order: the test problem (A, S, the four arrays of
// the orthonormal block, Q, P, a, b: 10), zcstrd's own (counted from a clean
// run), then triErrChk (R1, orthErr's R, Tmp, R2, the conjugated copy in
// bmmult: 5), brdInit (Q, P, d, b: 4), brd (A1, tauq, taup, work: 4) and
// brdFactErr (orthErr's R twice, R, Tmp: 4).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alloc_seam.h"
#include "support/allocations.h"
#include "support/names.h"
#include "test_app_support.h"

using namespace zentrova;

// LeakSanitizer's switch, present only in a sanitizer build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// Two failures leave blocks held on purpose: after zcstrd fails the run ends
// without releasing the test problem, and after the baseline's Q cannot be
// obtained A stays held. A process would end there; this one goes on, so the
// leak checker of a sanitizer build is told not to count those blocks.
struct HeldOnPurpose {
    explicit HeldOnPurpose(bool on) : on_(on && __lsan_disable != nullptr)
    {
        if (on_)
            __lsan_disable();
    }
    ~HeldOnPurpose()
    {
        if (on_)
            __lsan_enable();
    }
    bool on_;
};

using namespace apptest;

const std::vector<std::string> kArgs = {"12", "3"};
const long kProblemAllocs = 10;
const long kAfterZcstrdAllocs = 5 + 4 + 4 + 4;

const std::string kTriNoOrth = "\nError in orthogonality: not available\n";
const std::string kNoFact = "Error in factorization: not available\n";
const std::string kTmp = "brdErrChk: Malloc for Tmp.mat failed.\n";
const std::string kOrthErr = "orthErr: Malloc for R.mat failed.\n";
const std::string kUpToTime1 = kBanner1 + kTime1;
const std::string kUpToBanner2 = kUpToTime1 + kTriOrth + kFact + kBanner2;
const std::string kUpToCompare = kUpToBanner2 + kTime2 + kCompare;

enum Anchor { FromStart, AfterZcstrd };

struct Fault {
    const char *name;
    Anchor anchor;
    long k;              // which allocation fails, counted from the anchor
    std::string output;  // template of the whole standard output
    int status;
    long held;  // blocks still held when the run has returned
};

const Fault kFaults[] = {
    {"A", FromStart, 1, "blkLanInit: Malloc for *A failed.\n", 1, 0},
    {"S", FromStart, 2, "blkLanInit: Malloc for *S failed.\n", 1, 0},
    {"Rand", FromStart, 3, "randOrthComplexMat: Malloc for Rand.mat failed.\n", 1, 0},
    {"W", FromStart, 4, "randOrthComplexMat: Malloc for Rand.mat failed.\n", 1, 0},
    {"tau", FromStart, 5, "randOrthMat: Malloc for *tau failed.\n", 1, 0},
    {"work", FromStart, 6, "randOrthMat: Malloc for *work failed.\n", 1, 0},
    {"Q", FromStart, 7, "blkLanInit: Malloc for *Q failed.\n", 1, 0},
    {"P", FromStart, 8, "blkLanInit: Malloc for *P failed.\n", 1, 0},
    {"a", FromStart, 9, "blkLanInit: Malloc for *a failed.\n", 1, 0},
    {"b", FromStart, 10, "blkLanInit: Malloc for *b failed.\n", 1, 0},

    {"R1", AfterZcstrd, 1,
     kUpToTime1 + "triErrChk: Malloc for R1.mat failed.\n" + kBanner2 + kTime2 + kCompare + kOrthQ +
         kOrthP + kFact,
     0, 0},
    {"triOrthR", AfterZcstrd, 2,
     kUpToTime1 + kOrthErr + kTriNoOrth + kFact + kBanner2 + kTime2 + kCompare + kOrthQ + kOrthP +
         kFact,
     0, 0},
    {"triTmp", AfterZcstrd, 3,
     kUpToTime1 + kTriOrth + kTmp + kBanner2 + kTime2 + kCompare + kOrthQ + kOrthP + kFact, 0, 0},
    {"R2", AfterZcstrd, 4,
     kUpToTime1 + kTriOrth + "triErrChk: Malloc for R2.mat failed.\n" + kBanner2 + kTime2 +
         kCompare + kOrthQ + kOrthP + kFact,
     0, 0},
    {"B1", AfterZcstrd, 5,
     kUpToTime1 + kTriOrth + "bmmult: Malloc for B1.mat failed.\n" + kNoFact + kBanner2 + kTime2 +
         kCompare + kOrthQ + kOrthP + kFact,
     0, 0},

    // A failure to obtain the baseline's Q releases nothing: A stays held.
    {"brdQ", AfterZcstrd, 6, kUpToBanner2 + "brdInit: Malloc for *Q failed.\n", 1, 1},
    {"brdP", AfterZcstrd, 7, kUpToBanner2 + "brdInit: Malloc for *P failed.\n", 1, 0},
    {"brdd", AfterZcstrd, 8, kUpToBanner2 + "brdInit: Malloc for *d failed.\n", 1, 0},
    {"brdb", AfterZcstrd, 9, kUpToBanner2 + "brdInit: Malloc for *b failed.\n", 1, 0},
    // A failed baseline run is neither timed nor measured.
    {"A1", AfterZcstrd, 10, kUpToBanner2 + "brd: Malloc for A1.mat failed.\n", 1, 0},
    {"tauq", AfterZcstrd, 11, kUpToBanner2 + "brd: Malloc for *tauq failed.\n", 1, 0},
    {"taup", AfterZcstrd, 12, kUpToBanner2 + "brd: Malloc for *taup failed.\n", 1, 0},
    {"brdWork", AfterZcstrd, 13, kUpToBanner2 + "brd: Malloc for *work failed.\n", 1, 0},

    {"orthQ", AfterZcstrd, 14,
     kUpToCompare + kOrthErr + "\nError in orthogonality of Q: not available\n" + kOrthP + kFact, 0,
     0},
    {"orthP", AfterZcstrd, 15,
     kUpToCompare + kOrthQ + kOrthErr + "Error in orthogonality of P: not available\n" + kFact, 0,
     0},
    {"brdFactR", AfterZcstrd, 16,
     kUpToCompare + kOrthQ + kOrthP + "brdFactErr: Malloc for R.mat failed.\n", 0, 0},
    {"brdFactTmp", AfterZcstrd, 17, kUpToCompare + kOrthQ + kOrthP + kTmp, 0, 0},
};

// Allocations made by zcstrd in one run of kArgs, found from a clean run.
long zcstrdAllocs()
{
    static long count = [] {
        seam::Scope scope;
        Outcome o = runInProcess(kArgs);
        EXPECT_EQ(o.status, 0) << o.out;
        return seam::allocations() - kProblemAllocs - kAfterZcstrdAllocs;
    }();
    return count;
}

class AllocationFailure : public ::testing::TestWithParam<Fault> {};

TEST_P(AllocationFailure, MessageStatusAndRelease)
{
    const Fault &f = GetParam();
    const long zc = zcstrdAllocs();
    ASSERT_GT(zc, 0);
    seam::Scope scope;
    seam::failAt(f.anchor == FromStart ? f.k : kProblemAllocs + zc + f.k);
    Outcome o;
    {
        HeldOnPurpose ignore(f.held > 0);
        o = runInProcess(kArgs);
    }
    EXPECT_EQ(o.status, f.status);
    EXPECT_TRUE(matchesTemplate(o.out, f.output)) << o.out;
    EXPECT_EQ(seam::live(), f.held);
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationFailure, ::testing::ValuesIn(kFaults), names::ByName());

// zcstrd's own set-up failing ends the run at once with status 1: its one
// line after the banner, no time line, and main releases none of the six
// arrays of the test problem.
TEST(ZcstrdFailure, EveryAllocationEndsTheRunWithItsLine)
{
    // kArgs: n = 12, p = 3, so nb = 4 blocks. With the table above this
    // lists every allocation failure message of a run.
    const std::vector<std::string> lines = allocs::zcstrdLines(4);
    ASSERT_EQ(zcstrdAllocs(), static_cast<long>(lines.size())) << "an allocation not listed";
    for (long k = 1; k <= zcstrdAllocs(); ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of zcstrd");
        seam::Scope scope;
        seam::failAt(kProblemAllocs + k);
        Outcome o;
        {
            HeldOnPurpose ignore(true);
            o = runInProcess(kArgs);
        }
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, kBanner1 + lines[k - 1]);
        EXPECT_EQ(seam::live(), 6);
    }
}

}  // namespace
