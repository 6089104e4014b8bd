// ZentrovaTakagi end to end: the built program on Matrix Market files of
// every accepted kind (values against ZGESVD's of the matrix; W unitary and
// A = W Sigma W^T with the full policy; the tridiagonal file read back), on
// a file written by SciPy, on every kind of malformed file (exit 1, the
// file and line named, no output file left), and on usage errors (exit 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi_tool/progress.h"
#include "test_app_support.h"
#include "zcstrd/tridiag.h"

namespace fs = std::filesystem;

namespace {

const int kOrder = 6;

// A fixed complex symmetric matrix with some exact zeros (for the
// coordinate files), from a seeded generator.
CVec testMatrix(bool real)
{
    std::mt19937_64 gen(6061);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(kOrder) * kOrder);
    for (int j = 0; j < kOrder; ++j)
        for (int i = j; i < kOrder; ++i) {
            Complex z{u(gen), real ? 0.0 : u(gen)};
            if ((i + 2 * j) % 5 == 3)
                z = Complex{0.0, 0.0};
            A[i + static_cast<size_t>(j) * kOrder] = A[j + static_cast<size_t>(i) * kOrder] = z;
        }
    return A;
}

std::string number(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

std::string value(Complex z, bool real)
{
    return real ? number(z.re) : number(z.re) + " " + number(z.im);
}

// The Matrix Market text of A in one of the accepted forms.
std::string marketText(const CVec &A, bool coordinate, bool real, bool symmetric)
{
    std::string head = std::string("%%MatrixMarket matrix ") +
                       (coordinate ? "coordinate " : "array ") + (real ? "real " : "complex ") +
                       (symmetric ? "symmetric" : "general") + "\n% written by the test\n";
    std::string body;
    int count = 0;
    for (int j = 0; j < kOrder; ++j)
        for (int i = symmetric ? j : 0; i < kOrder; ++i) {
            const Complex z = A[i + static_cast<size_t>(j) * kOrder];
            if (!coordinate) {
                body += value(z, real) + "\n";
            } else if (z.re != 0.0 || z.im != 0.0) {
                // A symmetric file may hold an entry in either triangle.
                const bool upper = symmetric && (i + j) % 2 == 1;
                body += std::to_string((upper ? j : i) + 1) + " " +
                        std::to_string((upper ? i : j) + 1) + " " + value(z, real) + "\n";
                ++count;
            }
        }
    const std::string size = std::to_string(kOrder) + " " + std::to_string(kOrder) +
                             (coordinate ? " " + std::to_string(count) : "") + "\n";
    return head + size + body;
}

std::vector<double> parseValues(const std::string &text)
{
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// W from an "array complex general" file of order n.
CVec readArrayFile(const std::string &path, int n)
{
    std::ifstream in(path);
    std::string banner, size;
    std::getline(in, banner);
    std::getline(in, size);
    EXPECT_EQ(banner, "%%MatrixMarket matrix array complex general");
    EXPECT_EQ(size, std::to_string(n) + " " + std::to_string(n));
    CVec W;
    for (double re, im; in >> re >> im;)
        W.push_back(Complex{re, im});
    EXPECT_EQ(W.size(), static_cast<size_t>(n) * n);
    return W;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

apptest::Outcome runTool(const std::vector<std::string> &args)
{
    return apptest::runProgramAt(ZENTROVA_TAKAGI_EXE, args);
}

// A directory of its own per test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "zentrova_takagi_XXXXXX").string();
        ASSERT_NE(mkdtemp(&templ[0]), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string &name, const std::string &text) const
    {
        const std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    // The names in the directory, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    fs::path dir;
};

// One summary line on standard error and nothing else (no progress line:
// standard error is not a terminal here).
void expectSummaryOnly(const std::string &err, int n)
{
    EXPECT_EQ(err.rfind("ZentrovaTakagi: n " + std::to_string(n) + "  p ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
}

// W in the file `wPath` unitary and A = W Sigma W^T, to the full policy's
// accuracy.
void expectTakagiFactors(const CVec &A, const std::vector<double> &sigma, const std::string &wPath)
{
    const CVec W = readArrayFile(wPath, kOrder);
    ASSERT_EQ(W.size(), A.size());
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(W.data(), kOrder, kOrder)));
    const double normA = frob(A.data(), static_cast<long long>(A.size()));
    EXPECT_TRUE(measures::rounding(measures::roundingRatio(
        takagiResidual(A.data(), W.data(), sigma.data(), kOrder), normA, kOrder)));
}

// ---------------------------------------------------------------------------
// Valid files: every form, the values as ZGESVD's.

struct FormCase {
    const char *name;
    bool coordinate, real, symmetric;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

class ToolForms : public ToolTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ToolForms, ValuesMatchTheSvd)
{
    const FormCase &c = GetParam();
    const CVec A = testMatrix(c.real);
    const std::string in = write("a.mtx", marketText(A, c.coordinate, c.real, c.symmetric));
    const apptest::Outcome o = runTool({in});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, kOrder);
    const std::vector<double> sigma = parseValues(o.out);
    ASSERT_EQ(sigma.size(), static_cast<size_t>(kOrder)) << o.out;
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), kOrder)));
}

const FormCase kForms[] = {
    {"arrayRealGeneral", false, true, false},
    {"arrayRealSymmetric", false, true, true},
    {"arrayComplexGeneral", false, false, false},
    {"arrayComplexSymmetric", false, false, true},
    {"coordinateRealGeneral", true, true, false},
    {"coordinateRealSymmetric", true, true, true},
    {"coordinateComplexGeneral", true, false, false},
    {"coordinateComplexSymmetric", true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Files, ToolForms, ::testing::ValuesIn(kForms), names::ByName());

// With the full policy and every output: W unitary and A = W Sigma W^T,
// the same values in the file as on standard output, the tridiagonal file
// readable by the tool with A's values, and only the requested files left.
TEST_F(ToolTest, AllOutputsWithTheFullPolicy)
{
    const CVec A = testMatrix(false);
    const std::string in = write("a.mtx", marketText(A, true, false, true));
    const apptest::Outcome o =
        runTool({"--policy", "full", "--seed", "1,2,3,5", "-p", "3", "--vectors", path("w.mtx"),
                 "--tridiagonal", path("t.mtx"), "-o", path("s.txt"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    expectSummaryOnly(o.err, kOrder);
    EXPECT_NE(o.err.find("p 3  policy full"), std::string::npos) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "s.txt", "t.mtx", "w.mtx"}));

    const std::vector<double> sigma = parseValues(slurp(path("s.txt")));
    ASSERT_EQ(sigma.size(), static_cast<size_t>(kOrder));
    expectTakagiFactors(A, sigma, path("w.mtx"));

    const apptest::Outcome t = runTool({path("t.mtx")});
    ASSERT_EQ(t.status, 0) << t.err;
    const std::vector<double> sigmaT = parseValues(t.out);
    ASSERT_EQ(sigmaT.size(), static_cast<size_t>(kOrder));
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigmaT.data(), kOrder)));
}

// ---------------------------------------------------------------------------
// The reduction's kernels and threads: each choice on the summary line, and
// with it the same accuracy (full policy: W unitary, A = W Sigma W^T).

struct KernelCase {
    const char *name;
    std::vector<std::string> args;
    const char *summary;  // what the summary line says of them
};

void PrintTo(const KernelCase &c, std::ostream *os) { *os << c.name; }

const KernelCase kKernelCases[] = {
    {"defaults", {}, "kernels blocked  threads library"},
    {"blocked", {"--kernels", "blocked"}, "kernels blocked  threads library"},
    {"unblocked", {"--kernels", "unblocked"}, "kernels unblocked  threads library"},
    {"oneThread", {"--threads", "1"}, "kernels blocked  threads 1"},
    {"threadsZeroIsTheLibrarys", {"--threads", "0"}, "kernels blocked  threads library"},
    {"unblockedThreeThreads",
     {"--threads", "3", "--kernels", "unblocked"},
     "kernels unblocked  threads 3"},
    {"blockSizeOneUnblocked", {"-p", "1", "--kernels", "unblocked"}, "kernels unblocked"},
};

class ToolKernels : public ToolTest, public ::testing::WithParamInterface<KernelCase> {};

TEST_P(ToolKernels, ChoiceReportedAndFactorizationAccurate)
{
    const KernelCase &c = GetParam();
    const CVec A = testMatrix(false);
    const std::string in = write("a.mtx", marketText(A, false, false, true));
    std::vector<std::string> args = {"--policy", "full",      "--seed",
                                     "7,8,9,11", "--vectors", path("w.mtx")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, kOrder);
    EXPECT_NE(o.err.find(c.summary), std::string::npos) << o.err;
    const std::vector<double> sigma = parseValues(o.out);
    ASSERT_EQ(sigma.size(), static_cast<size_t>(kOrder)) << o.out;
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), kOrder)));
    expectTakagiFactors(A, sigma, path("w.mtx"));
}

INSTANTIATE_TEST_SUITE_P(Options, ToolKernels, ::testing::ValuesIn(kKernelCases), names::ByName());

// --check: the accuracy figures on the summary line, within the thresholds
// of the measures (they are the same ratios).
TEST_F(ToolTest, CheckReportsAccuracyFigures)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    const apptest::Outcome o = runTool({"--check", "--policy", "full", in});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, kOrder);
    const size_t u = o.err.find("  unitary "), r = o.err.find("  residual ");
    ASSERT_NE(u, std::string::npos) << o.err;
    ASSERT_NE(r, std::string::npos) << o.err;
    EXPECT_TRUE(measures::unitary(std::atof(o.err.c_str() + u + 10)));
    EXPECT_TRUE(measures::rounding(std::atof(o.err.c_str() + r + 11)));
    EXPECT_EQ(files(), std::vector<std::string>{"a.mtx"});
}

// A file written by another tool: SciPy's mmwrite, dense and sparse.
TEST_F(ToolTest, FileWrittenBySciPy)
{
    // Debian's interpreter first (where python3-scipy installs), then the
    // one on the path.
    std::string python;
    for (const char *candidate : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(candidate) +
                         " -c 'import scipy.io, scipy.sparse, numpy' >/dev/null 2>&1")
                            .c_str()) == 0) {
            python = candidate;
            break;
        }
    if (python.empty())
        GTEST_SKIP() << "python3 with scipy and numpy is not available";
    // A(j,k) = cos(1.3 (j+k)) + i sin(0.7 j k), symmetric in j and k.
    const std::string script =
        "import numpy, scipy.io, scipy.sparse\n"
        "n = " +
        std::to_string(kOrder) +
        "\n"
        "j, k = numpy.meshgrid(numpy.arange(n), numpy.arange(n), indexing='ij')\n"
        "A = numpy.cos(1.3 * (j + k)) + 1j * numpy.sin(0.7 * j * k)\n"
        "scipy.io.mmwrite('" +
        path("dense.mtx") +
        "', A)\n"
        "scipy.io.mmwrite('" +
        path("sparse.mtx") + "', scipy.sparse.coo_matrix(A))\n";
    write("make.py", script);
    ASSERT_EQ(std::system((python + " " + path("make.py")).c_str()), 0);
    CVec A(static_cast<size_t>(kOrder) * kOrder);
    for (int c = 0; c < kOrder; ++c)
        for (int r = 0; r < kOrder; ++r)
            A[r + static_cast<size_t>(c) * kOrder] =
                Complex{std::cos(1.3 * (r + c)), std::sin(0.7 * r * c)};
    for (const char *name : {"dense.mtx", "sparse.mtx"}) {
        SCOPED_TRACE(name);
        const apptest::Outcome o = runTool({path(name)});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<double> sigma = parseValues(o.out);
        ASSERT_EQ(sigma.size(), static_cast<size_t>(kOrder));
        EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), kOrder)));
    }
}

// ---------------------------------------------------------------------------
// The progress line on a terminal, and none elsewhere.

// The text of an "array complex symmetric" file of order n with
// A(j,k) = cos(1.3 (j+k)) + i sin(0.7 j k / n): any order, no generator.
std::string formulaMarket(int n)
{
    std::string text = "%%MatrixMarket matrix array complex symmetric\n" + std::to_string(n) + " " +
                       std::to_string(n) + "\n";
    for (int k = 0; k < n; ++k)
        for (int j = k; j < n; ++j)
            text +=
                number(std::cos(1.3 * (j + k))) + " " + number(std::sin(0.7 * j * k / n)) + "\n";
    return text;
}

const char *const kClearLine = "\r\033[K";

// Under a pseudo-terminal (Debian's python3 and its pty module, which the
// set-up installs with python3-scipy): the stages appear on one line that
// each update rewrites, the Lanczos stage's share from the reduction's
// own report (n = 64, p = 1: at steps 32 and 64, the first shown at once
// as a new part), and the line is cleared before the summary line.
TEST_F(ToolTest, ProgressLineOnATerminal)
{
    const char *const python = "/usr/bin/python3";
    ASSERT_EQ(access(python, X_OK), 0) << "the set-up installs " << python;
    const std::string in = write("a.mtx", formulaMarket(64));
    write("pty_run.py", "import os, pty, sys\n"
                        "pid, fd = pty.fork()\n"
                        "if pid == 0:\n"
                        "    os.execv(sys.argv[2], sys.argv[2:])\n"
                        "out = b''\n"
                        "while True:\n"
                        "    try:\n"
                        "        chunk = os.read(fd, 4096)\n"
                        "    except OSError:\n"
                        "        break\n"
                        "    if not chunk:\n"
                        "        break\n"
                        "    out += chunk\n"
                        "_, status = os.waitpid(pid, 0)\n"
                        "open(sys.argv[1], 'wb').write(out)\n"
                        "sys.exit(os.waitstatus_to_exitcode(status))\n");
    const apptest::Outcome o = apptest::runProgramAt(
        python, {path("pty_run.py"), path("terminal.txt"), ZENTROVA_TAKAGI_EXE, "-p", "1",
                 "--vectors", path("w.mtx"), "-o", path("s.txt"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string screen = slurp(path("terminal.txt"));
    const std::string line = std::string(kClearLine) + "ZentrovaTakagi: ";
    for (const char *shown : {"reduction (block stage) 0%", "reduction (Lanczos stage) 50%",
                              "tridiagonal factorization", "forming W"})
        EXPECT_NE(screen.find(line + shown), std::string::npos) << shown << " in " << screen;
    const size_t summary = screen.find(line + "n 64  p 1  ");
    ASSERT_NE(summary, std::string::npos) << screen;
    // The summary line is the last, alone on its line (a terminal writes
    // the newline as CR LF).
    EXPECT_EQ(screen.find('\n', summary), screen.size() - 1) << screen;
    EXPECT_EQ(screen.find("forming W"), summary - std::strlen("forming W")) << screen;
}

// With standard error in a file, the same run prints the summary line only.
TEST_F(ToolTest, NoProgressLineWhenStandardErrorIsAFile)
{
    const std::string in = write("a.mtx", formulaMarket(64));
    const apptest::Outcome o = runTool({"-p", "1", "--vectors", path("w.mtx"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, 64);
    EXPECT_EQ(o.err.find("reduction ("), std::string::npos) << o.err;
}

// The line itself, on a clock the test sets.
double gClock = 0.0;
double testClock() { return gClock; }

TEST(ToolProgressLine, NewStagesAtOnceUpdatesRateLimitedClearedAtTheEnd)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    gClock = 100.0;
    zentrova::ProgressLine progress(f, testClock);
    const double dt = zentrova::ProgressLine::kMinInterval;
    progress.stage(zentrova::kStageReduce);  // shown: a new stage
    gClock += 0.5 * dt;
    progress.reduction(zentrova::kTriBlockStage, 0.25);  // too soon
    gClock += 0.6 * dt;
    progress.reduction(zentrova::kTriBlockStage, 0.5);  // shown
    gClock += 0.1 * dt;
    progress.reduction(zentrova::kTriLanczosStage, 0.125);  // shown: a new part
    progress.reduction(zentrova::kTriLanczosStage, 0.75);   // too soon
    progress.stage(zentrova::kStageTridiagonal);            // shown
    progress.finish();
    progress.finish();  // nothing more: the line is already clear
    const std::string line = std::string(kClearLine) + "ZentrovaTakagi: ";
    EXPECT_EQ(readAndClose(f), line + "reduction (block stage) 0%" + line +
                                   "reduction (block stage) 50%" + line +
                                   "reduction (Lanczos stage) 12%" + line +
                                   "tridiagonal factorization" + kClearLine);
}

TEST(ToolProgressLine, NothingShownNothingCleared)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    zentrova::ProgressLine progress(f, testClock);
    progress.finish();
    EXPECT_EQ(readAndClose(f), "");
}

// ---------------------------------------------------------------------------
// Malformed files: exit 1, the message names the file and the line, and
// neither the output file nor a temporary one is left.

struct BadFile {
    const char *name;
    const char *text;
    int line;  // 0: a fault of the whole matrix, no line
    const char *says;
};

void PrintTo(const BadFile &c, std::ostream *os) { *os << c.name; }

const BadFile kBadFiles[] = {
    {"emptyFile", "", 1, "empty file"},
    {"noBanner", "3 3\n1\n", 1, "must begin with %%MatrixMarket"},
    {"bannerNotMatrix", "%%MatrixMarket vector array real general\n1 1\n1\n", 1,
     "expected %%MatrixMarket matrix"},
    {"bannerShort", "%%MatrixMarket matrix array real\n1 1\n1\n", 1,
     "expected %%MatrixMarket matrix"},
    {"formatUnknown", "%%MatrixMarket matrix dense real general\n1 1\n1\n", 1, "format 'dense'"},
    {"fieldPattern", "%%MatrixMarket matrix coordinate pattern general\n1 1 1\n1 1\n", 1,
     "field 'pattern'"},
    {"symmetryHermitian", "%%MatrixMarket matrix array complex hermitian\n1 1\n1 0\n", 1,
     "symmetry 'hermitian'"},
    {"noSizeLine", "%%MatrixMarket matrix array real general\n% only a comment\n", 3,
     "ends before the size line"},
    {"sizeLineThreeWordsInArray", "%%MatrixMarket matrix array real general\n2 2 4\n1\n2\n2\n1\n",
     2, "size line"},
    {"sizeLineNotANumber", "%%MatrixMarket matrix array real general\n2 two\n", 2, "size line"},
    {"sizeLineNegative", "%%MatrixMarket matrix coordinate real general\n2 2 -1\n", 2, "size line"},
    {"notSquare", "%%MatrixMarket matrix array real general\n2 3\n1\n2\n3\n4\n5\n6\n", 2,
     "not square"},
    {"orderZero", "%%MatrixMarket matrix array real general\n0 0\n", 2, "empty"},
    {"tooLargeForMemory", "%%MatrixMarket matrix array real general\n100000000 100000000\n1\n", 2,
     "more than this machine's memory"},
    {"tooFewArrayEntries", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n2\n", 6,
     "ends before entry (2, 2)"},
    {"tooManyArrayEntries", "%%MatrixMarket matrix array real symmetric\n2 2\n1\n2\n3\n4\n", 6,
     "more entries"},
    {"tooFewCoordinateEntries",
     "%%MatrixMarket matrix coordinate complex symmetric\n2 2 3\n1 1 1 0\n2 1 2 0\n", 5,
     "ends after 2 of 3 entries"},
    {"tooManyCoordinateEntries",
     "%%MatrixMarket matrix coordinate complex symmetric\n2 2 1\n1 1 1 0\n2 2 1 0\n", 4,
     "more entries"},
    {"entryCountCannotFit", "%%MatrixMarket matrix coordinate real symmetric\n2 2 4\n", 2,
     "cannot fit"},
    {"indexAboveOrder",
     "%%MatrixMarket matrix coordinate complex symmetric\n2 2 2\n1 1 1 0\n3 1 2 0\n", 4,
     "indices must be integers from 1 to 2"},
    {"indexZero", "%%MatrixMarket matrix coordinate real general\n2 2 1\n0 1 1\n", 3,
     "indices must be integers from 1 to 2"},
    {"indexNotInteger", "%%MatrixMarket matrix coordinate real general\n2 2 1\n1.5 1 1\n", 3,
     "indices must be integers"},
    {"duplicateEntry",
     "%%MatrixMarket matrix coordinate real general\n2 2 3\n1 1 1\n2 1 2\n2 1 2\n", 5,
     "a second entry for position (2, 1)"},
    {"duplicateThroughTheMirror",
     "%%MatrixMarket matrix coordinate complex symmetric\n2 2 2\n2 1 1 1\n1 2 1 1\n", 4,
     "a second entry for position (2, 1)"},
    {"notANumber", "%%MatrixMarket matrix array real general\n1 1\nnan\n", 3,
     "not a finite number"},
    {"infinite", "%%MatrixMarket matrix array complex general\n1 1\n1 -inf\n", 3,
     "not a finite number"},
    {"overflows", "%%MatrixMarket matrix array real general\n1 1\n1e400\n", 3,
     "not a finite number"},
    {"garbageNumber", "%%MatrixMarket matrix array real general\n1 1\n1.0x\n", 3,
     "not a finite number"},
    {"complexEntryOneNumber", "%%MatrixMarket matrix array complex general\n1 1\n1\n", 3,
     "expected 2 numbers"},
    {"realEntryTwoNumbers", "%%MatrixMarket matrix coordinate real general\n1 1 1\n1 1 1 2\n", 3,
     "expected 3 numbers"},
    {"generalNotSymmetric", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n", 0,
     "not symmetric"},
};

class ToolRejects : public ToolTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ToolRejects, NamesFileAndLineAndLeavesNoOutput)
{
    const BadFile &c = GetParam();
    const std::string in = write("bad.mtx", c.text);
    const apptest::Outcome o = runTool(
        {"-o", path("s.txt"), "--vectors", path("w.mtx"), "--tridiagonal", path("t.mtx"), in});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    const std::string where = c.line > 0 ? in + ":" + std::to_string(c.line) + ": " : in + ": ";
    EXPECT_EQ(o.err.rfind(where, 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"bad.mtx"});
}

INSTANTIATE_TEST_SUITE_P(Files, ToolRejects, ::testing::ValuesIn(kBadFiles), names::ByName());

TEST_F(ToolTest, MissingFileIsNamed)
{
    const apptest::Outcome o = runTool({path("absent.mtx")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path("absent.mtx") + ": cannot be opened\n");
}

// ---------------------------------------------------------------------------
// Usage errors: exit 2, a message that points to --help, nothing written.

struct UsageCase {
    const char *name;
    std::vector<std::string> args;  // "@" stands for a valid matrix file
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

const UsageCase kUsageCases[] = {
    {"noFile", {}},
    {"twoFiles", {"@", "@"}},
    {"unknownOption", {"--fast", "@"}},
    {"blockSizeMissing", {"@", "-p"}},
    {"blockSizeNegative", {"-p", "-1", "@"}},
    {"blockSizeNotANumber", {"-p", "four", "@"}},
    {"blockSizeNotADivisor", {"-p", "4", "@"}},
    {"seedEven", {"--seed", "1,2,3,4", "@"}},
    {"seedThreeParts", {"--seed", "1,2,3", "@"}},
    {"seedOutOfRange", {"--seed", "1,2,4096,5", "@"}},
    {"policyUnknown", {"--policy", "some", "@"}},
    {"kernelsUnknown", {"--kernels", "fast", "@"}},
    {"kernelsMissing", {"@", "--kernels"}},
    {"kernelsCapitalized", {"--kernels", "Blocked", "@"}},
    {"threadsNegative", {"--threads", "-1", "@"}},
    {"threadsNotANumber", {"--threads", "two", "@"}},
    {"threadsTrailingGarbage", {"--threads", "2x", "@"}},
    {"threadsMissing", {"@", "--threads"}},
    {"outputMissing", {"@", "-o"}},
};

class ToolUsage : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ToolUsage, ExitTwoWithAPointerToHelp)
{
    const std::string in = write("a.mtx", marketText(testMatrix(true), false, true, true));
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args)
        if (a == "@")
            a = in;
    const apptest::Outcome o = runTool(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ZentrovaTakagi: ", 0), 0u) << o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"a.mtx"});
}

INSTANTIATE_TEST_SUITE_P(Table, ToolUsage, ::testing::ValuesIn(kUsageCases), names::ByName());

TEST(ToolHelp, PrintsUsageAndExitsZero)
{
    const apptest::Outcome o = runTool({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: ZentrovaTakagi [options] FILE\n", 0), 0u) << o.out;
    for (const char *option :
         {"-o FILE", "--vectors FILE", "--tridiagonal FILE", "-p P", "--seed A,B,C,D",
          "--policy POLICY", "--kernels KERNELS", "--threads K", "--check", "-h, --help"})
        EXPECT_NE(o.out.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_EQ(o.err, "");
}

}  // namespace
