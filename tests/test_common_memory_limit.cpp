// The memory limits of a process (common/memory_limit.h): the arithmetic over
// a table of figures, the cgroup files found from /proc's texts, the
// figures this process reads under a limit it set, and the programs run
// under an address-space or data limit, which must refuse with their
// message and exit status 1 rather than hang in the numerical library.
//
// The runs under a limit are skipped in AddressSanitizer builds: its shadow
// memory reserves terabytes of address space, so no small RLIMIT_AS leaves
// it room to start, and its allocator maps more as it goes, beyond what a
// tight limit set in the test process leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/memory_limit.h"
#include "support/names.h"
#include "test_app_support.h"

using namespace zentrova;

namespace {

const double kMiB = 1024.0 * 1024.0;
const double kGiB = 1024.0 * kMiB;
// The value cgroup v1 shows for no limit (the largest page count times the
// page size).
const char *const kV1Unlimited = "9223372036854771712";

struct FiguresCase {
    const char *name;
    MemoryFigures figures;
    double available;  // bytes; negative: nothing limits
};

MemoryFigures figures(double memAvailable, rlim_t asLimit, double asUsed, rlim_t dataLimit,
                      double dataUsed, const std::vector<CgroupMemory> &cgroups = {})
{
    MemoryFigures f;
    f.memAvailable = memAvailable;
    f.addressLimit = asLimit;
    f.addressUsed = asUsed;
    f.dataLimit = dataLimit;
    f.dataUsed = dataUsed;
    f.cgroups = cgroups;
    return f;
}

rlim_t bytes(double b) { return static_cast<rlim_t>(b); }

const rlim_t kNone = RLIM_INFINITY;

const FiguresCase kFigures[] = {
    {"nothingKnown", figures(-1.0, kNone, 0.0, kNone, 0.0), -1.0},
    {"physicalOnly", figures(8 * kGiB, kNone, 41 * kMiB, kNone, 3 * kMiB), 8 * kGiB},
    {"addressLimitBelowPhysical",
     figures(8 * kGiB, bytes(150 * kMiB), 40.5 * kMiB, kNone, 3 * kMiB), 109.5 * kMiB},
    {"addressLimitAbovePhysical", figures(1 * kGiB, bytes(4 * kGiB), 40 * kMiB, kNone, 0.0),
     1 * kGiB},
    {"addressSpaceUsedBeyondLimit", figures(8 * kGiB, bytes(100 * kMiB), 120 * kMiB, kNone, 0.0),
     0.0},
    {"addressLimitAlone", figures(-1.0, bytes(300 * kMiB), 50 * kMiB, kNone, 0.0), 250 * kMiB},
    {"dataLimitTightest",
     figures(8 * kGiB, bytes(1 * kGiB), 100 * kMiB, bytes(200 * kMiB), 50 * kMiB), 150 * kMiB},
    {"addressLimitTighterThanData",
     figures(8 * kGiB, bytes(160 * kMiB), 100 * kMiB, bytes(200 * kMiB), 5 * kMiB), 60 * kMiB},
    {"cgroupV2NoLimit", figures(8 * kGiB, kNone, 0.0, kNone, 0.0, {{"max", 3 * kGiB}}), 8 * kGiB},
    {"cgroupV2Limit", figures(8 * kGiB, kNone, 0.0, kNone, 0.0, {{"524288000", 100 * kMiB}}),
     400 * kMiB},
    {"cgroupParentTighter",
     figures(8 * kGiB, kNone, 0.0, kNone, 0.0,
             {{"max", 10 * kMiB}, {"2147483648", 1.5 * kGiB}, {"max", 4 * kGiB}}),
     0.5 * kGiB},
    {"cgroupOwnTighter",
     figures(8 * kGiB, kNone, 0.0, kNone, 0.0,
             {{"314572800", 100 * kMiB}, {"2147483648", 1.5 * kGiB}}),
     200 * kMiB},
    {"cgroupV1NoLimit", figures(8 * kGiB, kNone, 0.0, kNone, 0.0, {{kV1Unlimited, 39e6}}),
     8 * kGiB},
    {"cgroupFull", figures(8 * kGiB, kNone, 0.0, kNone, 0.0, {{"104857600", 110 * kMiB}}), 0.0},
    {"cgroupAlone", figures(-1.0, kNone, 0.0, kNone, 0.0, {{"1073741824", 0.0}}), 1 * kGiB},
    {"cgroupUnreadableIgnored",
     figures(8 * kGiB, kNone, 0.0, kNone, 0.0, {{"garbage", 0.0}, {"", 0.0}}), 8 * kGiB},
    {"everyLimitCgroupTightest",
     figures(8 * kGiB, bytes(1 * kGiB), 40 * kMiB, bytes(900 * kMiB), 10 * kMiB,
             {{"max", 0.0}, {"268435456", 200 * kMiB}}),
     56 * kMiB},
};

class Available : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(Available, IsTheSmallestHeadroom)
{
    const FiguresCase &c = GetParam();
    EXPECT_DOUBLE_EQ(availableMemory(c.figures), c.available);
}

INSTANTIATE_TEST_SUITE_P(Table, Available, ::testing::ValuesIn(kFigures), names::ByName());

struct LimitText {
    const char *name;
    const char *text;
    double bytes;  // negative: no limit
};

class CgroupLimitText : public ::testing::TestWithParam<LimitText> {};

TEST_P(CgroupLimitText, Bytes)
{
    const LimitText &c = GetParam();
    EXPECT_DOUBLE_EQ(cgroupLimitBytes(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CgroupLimitText,
    ::testing::Values(LimitText{"max", "max", -1.0}, LimitText{"maxNewline", "max\n", -1.0},
                      LimitText{"number", "1048576", 1048576.0},
                      LimitText{"numberNewline", "524288000\n", 524288000.0},
                      LimitText{"v1Unlimited", kV1Unlimited, 9223372036854771712.0},
                      LimitText{"empty", "", -1.0}, LimitText{"trailingText", "12ab", -1.0},
                      LimitText{"negative", "-1", -1.0}),
    names::ByName());

// The cgroup files found from the texts of /proc/self/cgroup and
// /proc/self/mountinfo, own cgroup first.
struct MountCase {
    const char *name;
    const char *cgroup;
    const char *mountinfo;
    std::vector<std::string> limits;
};

const char *const kV2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char *const kHybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

const MountCase kMounts[] = {
    {"v2Nested",
     "0::/user.slice/app.scope\n",
     kV2Mount,
     {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
      "/sys/fs/cgroup/memory.max"}},
    {"v2Root", "0::/\n", kV2Mount, {"/sys/fs/cgroup/memory.max"}},
    {"v2NotMounted", "0::/a\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}},
    {"hybrid",
     "4:memory:/jobs/j1\n1:cpu:/\n0::/\n",
     kHybridMounts,
     {"/sys/fs/cgroup/memory/jobs/j1/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/unified/memory.max"}},
    {"v1SharedController",
     "5:cpu,memory:/batch\n",
     "40 32 0:40 / /cg/cm rw - cgroup cgroup rw,cpu,memory\n",
     {"/cg/cm/batch/memory.limit_in_bytes", "/cg/cm/memory.limit_in_bytes"}},
    {"v1OtherControllersOnly", "5:cpu:/batch\n", kHybridMounts, {}},
    {"containerMountRoot",
     "0::/docker/abc\n",
     "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
     {"/sys/fs/cgroup/memory.max"}},
    {"escapedMountPoint",
     "0::/x\n",
     "30 23 0:26 / /mnt/my\\040cg rw - cgroup2 cgroup2 rw\n",
     {"/mnt/my cg/x/memory.max", "/mnt/my cg/memory.max"}},
};

class CgroupFilesFound : public ::testing::TestWithParam<MountCase> {};

TEST_P(CgroupFilesFound, OwnFirstThenEachAbove)
{
    const MountCase &c = GetParam();
    std::vector<std::string> limits;
    for (const CgroupFiles &f : cgroupMemoryFiles(c.cgroup, c.mountinfo)) {
        limits.push_back(f.limit);
        const std::string dir = f.limit.substr(0, f.limit.rfind('/') + 1);
        const bool v2 = f.limit == dir + "memory.max";
        EXPECT_EQ(f.usage, dir + (v2 ? "memory.current" : "memory.usage_in_bytes"));
    }
    EXPECT_EQ(limits, c.limits);
}

INSTANTIATE_TEST_SUITE_P(Table, CgroupFilesFound, ::testing::ValuesIn(kMounts), names::ByName());

struct RefusalCase {
    const char *name;
    double need, available;
    bool perProcess;
    const char *text;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesNeedAndAvailable)
{
    const RefusalCase &c = GetParam();
    EXPECT_EQ(memoryRefusal("Prog", 64, c.need, c.available, c.perProcess), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"mebibytes", 128.5 * kMiB, 107.9 * kMiB, false,
                    "Prog: a run of order 64 needs about 128.5 MiB of memory, but only 107.9 MiB "
                    "are available.\n"},
        RefusalCase{"gibibytes", 1043.2 * kGiB, 21.5 * kGiB, false,
                    "Prog: a run of order 64 needs about 1043.2 GiB of memory, but only 21.5 GiB "
                    "are available.\n"},
        RefusalCase{"nothingLeft", 2 * kGiB, 0.0, false,
                    "Prog: a run of order 64 needs about 2.0 GiB of memory, but only 0.0 GiB are "
                    "available.\n"},
        RefusalCase{"perProcess", 3 * kGiB, 1.26 * kGiB, true,
                    "Prog: a run of order 64 needs about 3.0 GiB of memory per process, but only "
                    "1.3 GiB are available.\n"}),
    names::ByName());

// The numerical library's buffer is counted, one per thread.
TEST(BlasReserve, AtLeastOneBuffer) { EXPECT_GE(blasReserveBytes(), kBlasBufferBytes); }

// VmSize or VmData of this process, bytes.
double statusBytes(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::string(key).size(), nullptr) * 1024.0;
    return -1.0;
}

// In a child, `resource` set to the use now plus 64 MiB: what the child
// then reads as available, bytes (negative when the child failed).
// Not under AddressSanitizer, whose allocator maps more as it goes.
double availableUnder(int resource, const char *useKey)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double used = statusBytes(useKey);
        const rlim_t limit = static_cast<rlim_t>(used + 64 * kMiB);
        const rlimit r{limit, limit};
        double avail = -1.0;
        if (used > 0.0 && setrlimit(resource, &r) == 0)
            avail = processMemoryAvailable();
        _exit(write(fds[1], &avail, sizeof avail) == sizeof avail ? 0 : 1);
    }
    close(fds[1]);
    double avail = -1.0;
    if (read(fds[0], &avail, sizeof avail) != sizeof avail)
        avail = -1.0;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return avail;
}

// The process reads its own limits and use: 64 MiB above its use leaves
// at most 64 MiB, less only what it allocated between reading its use and
// the figures.
TEST(ProcessFigures, AddressSpaceLimitRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator needs more room than the limit leaves";
#endif
    const double avail = availableUnder(RLIMIT_AS, "VmSize:");
    EXPECT_LE(avail, 64 * kMiB);
    EXPECT_GE(avail, 56 * kMiB);
}

TEST(ProcessFigures, DataLimitRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator needs more room than the limit leaves";
#endif
    const double avail = availableUnder(RLIMIT_DATA, "VmData:");
    EXPECT_LE(avail, 64 * kMiB);
    EXPECT_GE(avail, 56 * kMiB);
}

// ---------------------------------------------------------------------------
// The programs under a limit that leaves no room for the numerical
// library's buffer: each refuses with its message and status 1 (a hang
// would be ended by the deadline and fail as status -1), and writes no
// output file; given room, the same run completes.

const unsigned kDeadlineSeconds = 120;

// A complex symmetric matrix of order 256, lower triangle by columns.
std::string writeMatrix(const std::filesystem::path &dir)
{
    const std::string path = (dir / "a.mtx").string();
    std::ofstream out(path);
    const int n = 256;
    out << "%%MatrixMarket matrix array complex symmetric\n" << n << " " << n << "\n";
    unsigned long long z = 88172645463325252ULL;
    auto next = [&] {
        z ^= z << 13, z ^= z >> 7, z ^= z << 17;
        return static_cast<double>(z >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    };
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const double re = next(), im = next();
            out << re << " " << im << "\n";
        }
    return path;
}

struct LimitedRun {
    const char *name;
    bool tool;  // ZentrovaTakagi on the matrix; otherwise Zentrova 64 4
    bool vectors;
    int resource;
    double bytes;
    bool refused;  // false: the run has room and completes
};

const LimitedRun kRuns[] = {
    {"zentrovaAddressSpace150MiB", false, false, RLIMIT_AS, 150 * kMiB, true},
    {"zentrovaData100MiB", false, false, RLIMIT_DATA, 100 * kMiB, true},
    {"zentrovaAddressSpace400MiBRuns", false, false, RLIMIT_AS, 400 * kMiB, false},
    {"toolVectorsAddressSpace60MiB", true, true, RLIMIT_AS, 60 * kMiB, true},
    {"toolVectorsAddressSpace150MiB", true, true, RLIMIT_AS, 150 * kMiB, true},
    {"toolValuesData100MiB", true, false, RLIMIT_DATA, 100 * kMiB, true},
    {"toolVectorsAddressSpace400MiBRuns", true, true, RLIMIT_AS, 400 * kMiB, false},
};

class UnderLimit : public ::testing::TestWithParam<LimitedRun> {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zentrova_memlimit_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_P(UnderLimit, RefusedWithMessageOrCompletes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
    const LimitedRun &c = GetParam();
    const std::string program = c.tool ? "ZentrovaTakagi" : "Zentrova";
    const std::string vectors = (dir / "w.mtx").string();
    std::vector<std::string> args{"64", "4"};
    if (c.tool) {
        args = {writeMatrix(dir)};
        if (c.vectors)
            args.insert(args.begin(), {"--vectors", vectors});
    }
    const apptest::Outcome o =
        apptest::runProgramLimited(c.tool ? ZENTROVA_TAKAGI_EXE : ZENTROVA_EXE, args, c.resource,
                                   static_cast<rlim_t>(c.bytes), kDeadlineSeconds);
    if (!c.refused) {
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(c.vectors, std::filesystem::exists(vectors));
        return;
    }
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    /* Zentrova reports on standard output, the tool on standard error. */
    const std::string &message = c.tool ? o.err : o.out;
    EXPECT_EQ(c.tool ? o.out : o.err, "");
    const std::regex form(program + ": a run of order (64|256) needs about ([0-9]+\\.[0-9]) MiB "
                                    "of memory, but only ([0-9]+\\.[0-9]) MiB are available\\.\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, form)) << message;
    const double need = std::stod(m[2].str()), avail = std::stod(m[3].str());
    /* The need counts the library's buffer (the arrays alone are a few
     * MiB), and what is left is below the limit and the need. */
    EXPECT_GE(need, kBlasBufferBytes / kMiB);
    EXPECT_LT(avail, need);
    EXPECT_LT(avail, c.bytes / kMiB);
    EXPECT_FALSE(std::filesystem::exists(vectors));
}

INSTANTIATE_TEST_SUITE_P(Table, UnderLimit, ::testing::ValuesIn(kRuns), names::ByName());

#ifdef ZENTROVA_MPI_EXE
// ZentrovaMPI on two processes, mpiexec and both under the address-space
// limit: every process ends with status 1 (mpiexec's status is theirs),
// process 0 having printed the refusal once, and none is left waiting or
// ends in an uncaught allocation failure.
TEST(UnderLimitMpi, EveryProcessEndsWithTheMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
    const rlim_t limit = static_cast<rlim_t>(600 * kMiB);
    const apptest::Outcome o = apptest::runProgramAt(
        ZENTROVA_MPIEXEC, {"-n", "2", "--oversubscribe", ZENTROVA_MPI_EXE, "20000", "8"}, [&] {
            setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
            setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
            const rlimit r{limit, limit};
            if (setrlimit(RLIMIT_AS, &r) != 0)
                _exit(126);
            alarm(kDeadlineSeconds);
        });
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::regex form("ZentrovaMPI: a run of order 20000 needs about ([0-9]+\\.[0-9]) GiB "
                          "of memory per process, but only ([0-9]+\\.[0-9]) GiB are "
                          "available\\.\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.out, m, form)) << o.out;
    /* Each process holds half of nine matrices of order 20000 at least. */
    EXPECT_GE(std::stod(m[1].str()), std::floor(9 * 20000.0 * 20000.0 * 16 / 2 / kGiB * 10) / 10);
    EXPECT_EQ(o.err.find("bad_alloc"), std::string::npos) << o.err;
}
#endif

}  // namespace
