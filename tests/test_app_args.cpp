// The command line: every refused form, end to end through the built
// program (exact text on standard output, nothing on standard error, exit
// status 1) and in-process (refused before anything is allocated); and the
// atoi-compatible reading of accepted forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <vector>
#include <zentrova/version.h>

#include "app/args.h"
#include "support/alloc_seam.h"
#include "support/names.h"
#include "test_app_support.h"

using namespace zentrova;

namespace {

const std::string kUsage = "Sample usage: Zentrova 256 4\n256: size of matrix. 4: block size.\n";
const std::string kDivide = "Size of matrix should be dividable by block size.\n";
const std::string kOrder = "Size of matrix should be a positive number.\n";
const std::string kBlock = "Block size should be a positive number.\n";
const std::string kOrderRange = "Size of matrix is out of range.\n";
const std::string kBlockRange = "Block size is out of range.\n";

struct Refusal {
    const char *name;
    std::vector<std::string> args;
    std::string message;
};

const Refusal kRefusals[] = {
    {"none", {}, kUsage},
    {"one", {"256"}, kUsage},
    {"three", {"256", "4", "1"}, kUsage},
    {"empty", {"", ""}, kOrder},
    {"text", {"abc", "4"}, kOrder},
    {"zeros", {"0", "0"}, kOrder},
    {"zeroBlock", {"8", "0"}, kBlock},
    {"textBlock", {"8", "x"}, kBlock},
    {"exponentOrder", {"1e3", "1"}, kOrder},
    {"trailingBlock", {"64", "4x"}, kBlock},
    {"negativeOrder", {"-8", "4"}, kOrder},
    {"negativeBlock", {"8", "-2"}, kBlock},
    {"notMultiple", {"10", "4"}, kDivide},
    {"blockLarger", {"3", "5"}, kDivide},
    {"orderTooLarge", {"99999999999", "4"}, kOrderRange},
    {"orderTooSmall", {"-99999999999", "4"}, kOrderRange},
    {"orderJustPastInt", {"2147483648", "1"}, kOrderRange},
    {"blockTooLarge", {"8", "99999999999"}, kBlockRange},
    {"blockTooSmall", {"8", "-2147483649"}, kBlockRange},
    {"rangeBeforeSign", {"-99999999999", "0"}, kOrderRange},
    // --version is a request only alone; beside other words it is what it
    // was before, an argument that is not a number.
    {"versionAndAnOrder", {"--version", "4"}, kOrder},
    {"orderAndVersion", {"8", "--version"}, kBlock},
    {"versionAmongThree", {"--version", "8", "4"}, kUsage},
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, ProgramPrintsReasonAndExitsOne)
{
    const Refusal &r = GetParam();
    apptest::Outcome o = apptest::runProgram(r.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, r.message);
    EXPECT_EQ(o.err, "");
}

TEST_P(Refused, NothingIsAllocated)
{
    const Refusal &r = GetParam();
    seam::Scope scope;
    apptest::Outcome o = apptest::runInProcess(r.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, r.message);
    EXPECT_EQ(seam::allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::ValuesIn(kRefusals), names::ByName());

// A size no machine holds is refused before anything is allocated: by the
// memory check, or (where the available memory cannot be read) by the first
// allocation, whose size does not fit a size_t.
// `--version` alone: one line "<program> <version>" on standard output,
// nothing on standard error, exit status 0, for every program.
// ZentrovaMPI runs as a singleton (no mpiexec), with the settings of the MPI
// tests (tests/CMakeLists.txt): Open MPI's run as root allowed, and under
// LeakSanitizer its own blocks, which it never frees, suppressed.
struct VersionCase {
    const char *name;  // the program
    const char *exe;
    bool mpi;
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, OneLineAndExitZero)
{
    const VersionCase &c = GetParam();
    const apptest::Outcome o = apptest::runProgramAt(c.exe, {"--version"}, [&] {
        if (!c.mpi)
            return;
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        setenv("OMPI_MCA_mca_base_component_disable_dlclose", "1", 1);
#ifdef ZENTROVA_LSAN_OPENMPI
        setenv("LSAN_OPTIONS",
               "fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" ZENTROVA_LSAN_OPENMPI,
               1);
#endif
    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string(c.name) + " " + ZENTROVA_VERSION + "\n");
    EXPECT_EQ(o.err, "");
}

const VersionCase kVersionCases[] = {
    {"Zentrova", ZENTROVA_EXE, false},
    {"ZentrovaTakagi", ZENTROVA_TAKAGI_EXE, false},
#ifdef ZENTROVA_MPI_EXE
    {"ZentrovaMPI", ZENTROVA_MPI_EXE, true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, Version, ::testing::ValuesIn(kVersionCases), names::ByName());

TEST(TooLarge, RefusedWithoutAllocating)
{
    seam::Scope scope;
    apptest::Outcome o = apptest::runInProcess({"2000000000", "1"});
    EXPECT_EQ(o.status, 1);
    const std::string refusal = "Zentrova: a run of order 2000000000 needs about ";
    const std::string tail = " GiB are available.\n";
    EXPECT_TRUE((o.out.rfind(refusal, 0) == 0 && o.out.size() > tail.size() &&
                 o.out.compare(o.out.size() - tail.size(), tail.size(), tail) == 0) ||
                o.out == "blkLanInit: Malloc for *A failed.\n")
        << o.out;
    EXPECT_EQ(seam::live(), 0);
}

// argInt reads what atoi reads wherever atoi is defined and the text is a
// whole number; text with anything after the digits, which atoi would read
// as its leading number, is refused (status 2, value 0).
struct Reading {
    const char *name;
    const char *text;
    int status;
    int value;
};

class ReadsLikeAtoi : public ::testing::TestWithParam<Reading> {};

TEST_P(ReadsLikeAtoi, ValueAndStatus)
{
    const Reading &r = GetParam();
    int value = 12345;
    EXPECT_EQ(argInt(r.text, &value), r.status) << '"' << r.text << '"';
    EXPECT_EQ(value, r.value) << '"' << r.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadsLikeAtoi,
    ::testing::Values(Reading{"digits", "16", 0, 16}, Reading{"trailingText", "16x", 2, 0},
                      Reading{"leadingBlank", " 16", 0, 16},
                      Reading{"everyBlank", "\t\n\v\f\r 16", 0, 16},
                      Reading{"plusSign", "+16", 0, 16}, Reading{"minusSign", "-16", 0, -16},
                      Reading{"leadingZeros", "0016", 0, 16}, Reading{"empty", "", 2, 0},
                      Reading{"letters", "abc", 2, 0}, Reading{"letterFirst", "x16", 2, 0},
                      Reading{"signOnly", "+", 2, 0}, Reading{"blankAfterSign", "- 16", 2, 0},
                      Reading{"twoSigns", "+-16", 2, 0}, Reading{"blankInside", "1 6", 2, 0},
                      Reading{"exponent", "1e3", 2, 0}, Reading{"trailingBlank", "16 ", 2, 0},
                      Reading{"decimalPoint", "16.0", 2, 0},
                      Reading{"intMax", "2147483647", 0, INT_MAX},
                      Reading{"intMin", "-2147483648", 0, INT_MIN},
                      Reading{"aboveIntMax", "2147483648", 1, INT_MAX},
                      Reading{"belowIntMin", "-2147483649", 1, INT_MIN},
                      Reading{"zerosThenIntMax", "00000000002147483647", 0, INT_MAX},
                      Reading{"farAboveIntMax", "99999999999999999999999999", 1, INT_MAX},
                      Reading{"wrapsTo16In32Bits", "4294967312", 1, INT_MAX}),
    names::ByName());

}  // namespace

// A size this machine cannot hold (about 1 TiB for n = 100000) is refused by
// the program up front, with the amount it needs, rather than left to drive
// the machine into swap.
// Seven matrices of order 100000 (1043.1 GiB), zcstrd's working storage and
// the numerical library's work buffer (0.125 GiB).
TEST(TooLarge, ProgramSaysHowMuchItNeeds)
{
    apptest::Outcome o = apptest::runProgram({"100000", "4"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.rfind("Zentrova: a run of order 100000 needs about 1043.3 GiB of memory, but "
                          "only ",
                          0),
              0u)
        << o.out;
    EXPECT_EQ(o.err, "");
}
