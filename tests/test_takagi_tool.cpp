// ZentrovaTakagi end to end: the built program on Matrix Market files of
// every accepted kind (values against ZGESVD's of the matrix; W unitary and
// A = W Sigma W^T with the full policy, the default with vectors; the
// tridiagonal file read back), on a file written by SciPy, on matrices
// symmetric only to rounding (refused with the measure, the tolerance and
// the remedy; factored with --symmetrize), on the seed's two forms and the
// Python module's integer seed, on every kind of malformed file and
// unusable output path (exit 1, the file and line named, no output file
// left, nothing computed), on hostile inputs (FIFOs, endless lines, NUL
// bytes, a size beyond the process's memory), on outputs that are links,
// FIFOs or the standard output, on the outputs as a set under failed
// writes and signals, and on usage errors (exit 2). With -k: the largest
// pairs of coordinate files kept sparse (symmetric and general) and of
// Hankel samples, against the dense values, and their refused inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/capture.h"
#include "support/measures.h"
#include "support/names.h"
#include "support/numeric.h"
#include "takagi_tool/progress.h"
#include "test_app_support.h"

#include <zlib.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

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

// The text of an "array complex symmetric" file of the n x n A (lower
// triangle, column by column).
std::string symmetricArrayText(const CVec &A, int n)
{
    std::string text = "%%MatrixMarket matrix array complex symmetric\n" + std::to_string(n) + " " +
                       std::to_string(n) + "\n";
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            text += value(A[i + static_cast<size_t>(j) * n], false) + "\n";
    return text;
}

// The text of an "array complex general" file of the n x n A.
std::string generalArrayText(const CVec &A, int n)
{
    std::string text = "%%MatrixMarket matrix array complex general\n" + std::to_string(n) + " " +
                       std::to_string(n) + "\n";
    for (const Complex &z : A)
        text += value(z, false) + "\n";
    return text;
}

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

// W from an "array complex general" file of order n.
// The n x cols matrix of an "array complex general" file (cols 0: n).
CVec readArrayFile(const std::string &path, int n, int cols = 0)
{
    cols = cols > 0 ? cols : n;
    std::ifstream in(path);
    std::string banner, size;
    std::getline(in, banner);
    std::getline(in, size);
    EXPECT_EQ(banner, "%%MatrixMarket matrix array complex general");
    EXPECT_EQ(size, std::to_string(n) + " " + std::to_string(cols));
    CVec W;
    for (double re, im; in >> re >> im;)
        W.push_back(Complex{re, im});
    EXPECT_EQ(W.size(), static_cast<size_t>(n) * cols);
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

// `text` as one gzip member (zlib's deflate with the gzip wrapper).
std::string gzipped(const std::string &text)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes `data` to `fd` and closes it (a pipe's or a FIFO's writer).
void writeAndClose(int fd, const std::string &data)
{
    size_t at = 0;
    while (at < data.size()) {
        const ssize_t w = ::write(fd, data.data() + at, data.size() - at);
        if (w <= 0)
            break;
        at += static_cast<size_t>(w);
    }
    close(fd);
}

// The tool with `data` on its standard input, through a pipe.
apptest::Outcome runToolPiped(const std::vector<std::string> &args, const std::string &data)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer(writeAndClose, fds[1], data);
    const apptest::Outcome o = apptest::runProgramAt(ZENTROVA_TAKAGI_EXE, args, [&] {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
    });
    close(fds[0]);
    writer.join();
    return o;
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
    EXPECT_EQ(err.rfind("ZentrovaTakagi: n " + std::to_string(n) + "  method ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
}

// W in the file `wPath` unitary and A = W Sigma W^T (A of order n), to the
// full policy's accuracy.
void expectTakagiFactors(const CVec &A, const std::vector<double> &sigma, const std::string &wPath,
                         int n = kOrder)
{
    const CVec W = readArrayFile(wPath, n);
    ASSERT_EQ(W.size(), A.size());
    EXPECT_TRUE(measures::unitary(measures::unitaryRatio(W.data(), n, n)));
    const double normA = frob(A.data(), static_cast<long long>(A.size()));
    EXPECT_TRUE(measures::rounding(
        measures::roundingRatio(takagiResidual(A.data(), W.data(), sigma.data(), n), normA, n)));
}

// The number that follows `label` in `text`; NaN when the label is absent.
double numberAfter(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + label.size());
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

// The other fields and the lines around the entries, each file of the real
// symmetric matrix [2 -1 0; -1 3 4; 0 4 -5] (a pattern file: of its
// pattern, ones where it is not zero).
struct TextCase {
    const char *name;
    const char *text;
    bool pattern;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

const TextCase kTexts[] = {
    {"integerArraySymmetric",
     "%%MatrixMarket matrix array integer symmetric\n3 3\n2\n-1\n0\n3\n4\n-5\n", false},
    {"integerCoordinateGeneral",
     "%%MatrixMarket matrix coordinate integer general\n3 3 7\n1 1 2\n2 1 -1\n1 2 -1\n"
     "2 2 3\n3 2 4\n2 3 4\n3 3 -5\n",
     false},
    {"integerUpperCase",
     "%%MatrixMarket matrix coordinate INTEGER symmetric\n3 3 5\n1 1 2\n2 1 -1\n2 2 +3\n"
     "3 2 4\n3 3 -5\n",
     false},
    {"patternSymmetric",
     "%%MatrixMarket matrix coordinate pattern symmetric\n3 3 5\n1 1\n1 2\n2 2\n3 2\n3 3\n", true},
    {"patternGeneral",
     "%%MatrixMarket matrix coordinate pattern general\n3 3 7\n1 1\n2 1\n1 2\n2 2\n3 2\n"
     "2 3\n3 3\n",
     true},
    {"emptyCommentBeforeSize",
     "%%MatrixMarket matrix array real symmetric\n%\n% a comment\n%\n3 3\n2\n-1\n0\n3\n4\n-5\n",
     false},
    {"emptyCommentAtTheEnd",
     "%%MatrixMarket matrix array real symmetric\n3 3\n2\n-1\n0\n3\n4\n-5\n%\n", false},
    {"commentsAmongAndAfterEntries",
     "%%MatrixMarket matrix coordinate real symmetric\n3 3 5\n1 1 2\n% the off-diagonal\n"
     "2 1 -1\n%\n2 2 3\n3 2 4\n3 3 -5\n% end\n%\n",
     false},
    {"blankLinesAmongEntries",
     "%%MatrixMarket matrix array real symmetric\n\n3 3\n2\n\n-1\n0\n   \n3\n\t\n4\n-5\n\n\n",
     false},
    {"crlfLines",
     "%%MatrixMarket matrix coordinate real symmetric\r\n%\r\n3 3 5\r\n1 1 2\r\n\r\n2 1 -1\r\n"
     "2 2 3\r\n3 2 4\r\n3 3 -5\r\n",
     false},
};

class ToolTexts : public ToolTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ToolTexts, ValuesOfTheMatrixMeant)
{
    const TextCase &c = GetParam();
    const double m[9] = {2, -1, 0, -1, 3, 4, 0, 4, -5};
    CVec A(9);
    for (int k = 0; k < 9; ++k)
        A[k] = Complex{c.pattern ? (m[k] != 0.0 ? 1.0 : 0.0) : m[k], 0.0};
    const apptest::Outcome o = runTool({write("a.mtx", c.text)});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, 3);
    const std::vector<double> sigma = parseValues(o.out);
    ASSERT_EQ(sigma.size(), 3u) << o.out;
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), 3)));
}

INSTANTIATE_TEST_SUITE_P(Files, ToolTexts, ::testing::ValuesIn(kTexts), names::ByName());

// With the full policy and every output: W unitary and A = W Sigma W^T,
// the same values in the file as on standard output, the tridiagonal file
// readable by the tool with A's values, and only the requested files left.
TEST_F(ToolTest, AllOutputsWithTheFullPolicy)
{
    const CVec A = testMatrix(false);
    const std::string in = write("a.mtx", marketText(A, true, false, true));
    const apptest::Outcome o = runTool({"--method", "lanczos", "--policy", "full", "--seed",
                                        "1,2,3,5", "-p", "3", "--vectors", path("w.mtx"),
                                        "--tridiagonal", path("t.mtx"), "-o", path("s.txt"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    expectSummaryOnly(o.err, kOrder);
    EXPECT_NE(o.err.find("method lanczos  p 3  policy full"), std::string::npos) << o.err;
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
    std::vector<std::string> args = {"--method", "lanczos",  "--policy",  "full",
                                     "--seed",   "7,8,9,11", "--vectors", path("w.mtx")};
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

// ---------------------------------------------------------------------------
// The policy: full wherever W is computed (--vectors, --check), partial for
// the values alone, unless --policy says otherwise. At n = 40 the partial
// policy's W misses unitarity by orders of magnitude, so the W written
// shows which policy ran.

const int kPolicyOrder = 40;

struct PolicyCase {
    const char *name;
    std::vector<std::string> args;  // "@w" stands for the W file
    bool full;                      // the policy expected
};

void PrintTo(const PolicyCase &c, std::ostream *os) { *os << c.name; }

const PolicyCase kPolicyCases[] = {
    {"valuesAlonePartial", {}, false},
    {"valuesFullAsked", {"--policy", "full"}, true},
    {"vectorsFull", {"--vectors", "@w"}, true},
    {"checkFull", {"--check"}, true},
    {"vectorsPartialAsked", {"--vectors", "@w", "--policy", "partial"}, false},
    {"vectorsPartialAskedFirst", {"--policy", "partial", "--check", "--vectors", "@w"}, false},
};

class ToolPolicy : public ToolTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(ToolPolicy, FullWhereverVectorsAreComputed)
{
    const PolicyCase &c = GetParam();
    const int n = kPolicyOrder;
    const CVec A = randomSymmetric(n, 4040);
    const std::string in = write("a.mtx", symmetricArrayText(A, n));
    std::vector<std::string> args = {"--method", "lanczos", "--seed", "1988,1989,1990,1991"};
    bool vectors = false;
    for (const std::string &a : c.args) {
        vectors = vectors || a == "@w";
        args.push_back(a == "@w" ? path("w.mtx") : a);
    }
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, n);
    EXPECT_NE(o.err.find(c.full ? "  policy full  " : "  policy partial  "), std::string::npos)
        << o.err;
    const std::vector<double> sigma = parseValues(o.out);
    ASSERT_EQ(sigma.size(), static_cast<size_t>(n)) << o.out;
    EXPECT_TRUE(measures::valuesAgree(measures::valuesRatio(A.data(), sigma.data(), n)));
    if (vectors) {
        const CVec W = readArrayFile(path("w.mtx"), n);
        EXPECT_EQ(measures::unitary(measures::unitaryRatio(W.data(), n, n)), c.full)
            << "max|W^H W - I|/(n eps) = " << measures::unitaryRatio(W.data(), n, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Defaults, ToolPolicy, ::testing::ValuesIn(kPolicyCases), names::ByName());

// --check: each figure named with what it measures and its scale, and a
// verdict with the bound of a good result. Under the full policy both
// figures are within the measures' thresholds and called good; under the
// partial one (n = 40) the unitarity figure is far above them, agrees with
// the same ratio computed here from the W written, and the verdict points
// to the full policy.
struct CheckCase {
    const char *name;
    std::vector<std::string> args;
    bool good;
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

const CheckCase kCheckCases[] = {
    {"defaultPolicy", {}, true},
    {"fullPolicy", {"--policy", "full"}, true},
    {"partialPolicy", {"--policy", "partial"}, false},
};

class ToolCheck : public ToolTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ToolCheck, FiguresNamedScaledAndJudged)
{
    const CheckCase &c = GetParam();
    const int n = kPolicyOrder;
    const CVec A = randomSymmetric(n, 4040);
    const std::string in = write("a.mtx", symmetricArrayText(A, n));
    std::vector<std::string> args = {
        "--method",  "lanczos",    "--check", "--seed", "1988,1989,1990,1991",
        "--vectors", path("w.mtx")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, n);
    const double unitary = numberAfter(o.err, "  unitarity max|W^H W - I| = ");
    const double residual = numberAfter(o.err, "  residual |A - W S W^T|_F = ");
    ASSERT_FALSE(std::isnan(unitary)) << o.err;
    ASSERT_FALSE(std::isnan(residual)) << o.err;
    const std::string bound = "a good result has both O(1), below 30";
    EXPECT_NE(o.err.find(" n eps  residual "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" n eps |A|_F  ("), std::string::npos) << o.err;
    EXPECT_NE(o.err.find((c.good ? "(good: " : "(not good: ") + bound), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("--policy full") != std::string::npos, !c.good) << o.err;
    if (c.good) {
        EXPECT_TRUE(measures::unitary(unitary)) << o.err;
        EXPECT_TRUE(measures::rounding(residual)) << o.err;
    } else {
        const CVec W = readArrayFile(path("w.mtx"), n);
        const double here = measures::unitaryRatio(W.data(), n, n);
        EXPECT_FALSE(measures::unitary(here));
        EXPECT_NEAR(unitary, here, 0.01 * here) << o.err;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "w.mtx"}));
}

INSTANTIATE_TEST_SUITE_P(Policies, ToolCheck, ::testing::ValuesIn(kCheckCases), names::ByName());

// ---------------------------------------------------------------------------
// A matrix symmetric only to rounding: A + E with E of 1e-9 |A| in one
// triangle, as the inverse of an ill-conditioned symmetric matrix computed
// in floating point is. Refused with the largest asymmetry, the tolerance
// and the remedy; with --symmetrize factored as (A + A^T)/2.

const int kNearOrder = 12;

// The matrix of the file, general, and what --symmetrize makes of it.
struct NearSymmetric {
    CVec A, mean;
    double worst = 0.0, tolerance = 0.0;  // in zcstkf's measure, max(|Re|, |Im|)
};

NearSymmetric nearSymmetric()
{
    const int n = kNearOrder;
    NearSymmetric m;
    m.A = randomSymmetric(n, 1212);
    std::mt19937_64 gen(1213);
    std::uniform_real_distribution<double> u(-1e-9, 1e-9);
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) {
            Complex &z = m.A[i + static_cast<size_t>(j) * n];
            z = Complex{z.re + u(gen), z.im + u(gen)};
        }
    m.mean = m.A;
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Complex x = m.A[i + static_cast<size_t>(j) * n];
            const Complex y = m.A[j + static_cast<size_t>(i) * n];
            largest = std::fmax(largest, std::fmax(std::fabs(x.re), std::fabs(x.im)));
            m.worst = std::fmax(m.worst, std::fmax(std::fabs(x.re - y.re), std::fabs(x.im - y.im)));
            m.mean[i + static_cast<size_t>(j) * n] =
                Complex{(x.re + y.re) / 2.0, (x.im + y.im) / 2.0};
        }
    m.tolerance = 2.0 * n * std::ldexp(1.0, -53) * largest;
    return m;
}

TEST_F(ToolTest, RoundingAsymmetryRefusedWithMeasureToleranceAndRemedy)
{
    const NearSymmetric m = nearSymmetric();
    const std::string in = write("a.mtx", generalArrayText(m.A, kNearOrder));
    const apptest::Outcome o = runTool({"--vectors", path("w.mtx"), in});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(in + ": the matrix is not symmetric", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    // The figures as printed (%.3g) against those computed here.
    const double worst = numberAfter(o.err, ")| = ");
    const double tolerance = numberAfter(o.err, "2 n eps max|A| = ");
    EXPECT_NEAR(worst, m.worst, 1e-2 * m.worst) << o.err;
    EXPECT_NEAR(tolerance, m.tolerance, 1e-2 * m.tolerance) << o.err;
    EXPECT_NE(o.err.find("--symmetrize"), std::string::npos) << o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"a.mtx"});
}

TEST_F(ToolTest, SymmetrizeFactorsTheMean)
{
    const NearSymmetric m = nearSymmetric();
    const std::string in = write("a.mtx", generalArrayText(m.A, kNearOrder));
    const apptest::Outcome o = runTool({"--symmetrize", "--vectors", path("w.mtx"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSummaryOnly(o.err, kNearOrder);
    const double removed = numberAfter(o.err, "  symmetrized: max|A(i,j) - A(j,i)| was ");
    EXPECT_NEAR(removed, m.worst, 1e-2 * m.worst) << o.err;
    const std::vector<double> sigma = parseValues(o.out);
    ASSERT_EQ(sigma.size(), static_cast<size_t>(kNearOrder)) << o.out;
    EXPECT_TRUE(
        measures::valuesAgree(measures::valuesRatio(m.mean.data(), sigma.data(), kNearOrder)));
    expectTakagiFactors(m.mean, sigma, path("w.mtx"), kNearOrder);
}

// A symmetric matrix is its own mean: --symmetrize changes no bit of the
// results.
TEST_F(ToolTest, SymmetrizeLeavesASymmetricMatrixAsItIs)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), true, false, false));
    const apptest::Outcome plain =
        runTool({"--seed", "5", "--vectors", path("w1.mtx"), "--tridiagonal", path("t1.mtx"), in});
    const apptest::Outcome mean = runTool({"--seed", "5", "--symmetrize", "--vectors",
                                           path("w2.mtx"), "--tridiagonal", path("t2.mtx"), in});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(mean.status, 0) << mean.err;
    EXPECT_EQ(plain.out, mean.out);
    EXPECT_EQ(slurp(path("w1.mtx")), slurp(path("w2.mtx")));
    EXPECT_EQ(slurp(path("t1.mtx")), slurp(path("t2.mtx")));
    EXPECT_EQ(numberAfter(mean.err, "was "), 0.0) << mean.err;
}

// ---------------------------------------------------------------------------
// The seed: one integer N stands for four numbers (bits 46-35, 34-23 and
// 22-11 of N, and twice bits 10-0 plus one), as the Python module's
// seed=N; the two forms give the same bits, different seeds different
// ones (at n = 64, p = 4 the seed moves the reduction's estimates).

struct SeedCase {
    const char *name;
    long long n;
};

void PrintTo(const SeedCase &c, std::ostream *os) { *os << c.name; }

const SeedCase kSeedCases[] = {
    {"zero", 0},
    {"one", 1},
    {"lowBitsFull", 2047},
    {"firstOfSecondField", 2048},
    {"mixed", 123456789012LL},
    {"largest", (1LL << 47) - 1},
};

// The four-number form of N, by division rather than the tool's shifts.
std::string fourNumbers(long long n)
{
    const long long field = 4096;
    const long long a = n / (1LL << 35) % field, b = n / (1LL << 23) % field, c = n / 2048 % field,
                    d = 2 * (n % 2048) + 1;
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d);
}

class ToolSeed : public ToolTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(ToolSeed, IntegerIsItsFourNumbers)
{
    const SeedCase &c = GetParam();
    const std::string in = write("a.mtx", formulaMarket(64));
    const auto run = [&](const std::string &seed, const std::string &w) {
        return runTool(
            {"--method", "lanczos", "--seed", seed, "-p", "4", "--vectors", path(w), in});
    };
    const apptest::Outcome one = run(std::to_string(c.n), "w1.mtx");
    const apptest::Outcome four = run(fourNumbers(c.n), "w4.mtx");
    const apptest::Outcome other = run(std::to_string(c.n ^ 1), "wo.mtx");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(one.out, four.out);
    EXPECT_EQ(slurp(path("w1.mtx")), slurp(path("w4.mtx")));
    EXPECT_NE(slurp(path("w1.mtx")), slurp(path("wo.mtx"))) << "the seed changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Integers, ToolSeed, ::testing::ValuesIn(kSeedCases), names::ByName());

// The same integer seed in the Python module (built beside the tool; the
// test is skipped without it) gives the same bits: values and W of
// zentrova.takagi(A, seed=N, p=4) against the tool's on the same file.
TEST_F(ToolTest, IntegerSeedAsThePythonModules)
{
    const fs::path module = fs::path(ZENTROVA_TAKAGI_EXE).parent_path() / "python";
    const std::string python = "/usr/bin/python3";
    const std::string probe = python + " -c 'import sys; sys.path.insert(0, \"" + module.string() +
                              "\"); import zentrova, scipy.io' >/dev/null 2>&1";
    if (!fs::exists(module / "zentrova") || std::system(probe.c_str()) != 0)
        GTEST_SKIP() << "the Python module is not built beside the tool, or does not import";
    const long long seed = 98765432109LL;
    const std::string in = write("a.mtx", formulaMarket(64));
    write("takagi.py",
          "import sys\n"
          "sys.path.insert(0, sys.argv[1])\n"
          "import numpy, scipy.io, zentrova\n"
          "A = numpy.asarray(scipy.io.mmread(sys.argv[2]), dtype=complex)\n"
          "s, W = zentrova.takagi(A, seed=int(sys.argv[3]), p=4, method=\"lanczos\")\n"
          "with open(sys.argv[4], 'w') as f:\n"
          "    f.writelines(repr(float(x)) + '\\n' for x in s)\n"
          "    for z in W.flatten(order='F'):\n"
          "        f.write(repr(float(z.real)) + ' ' + repr(float(z.imag)) + '\\n')\n");
    ASSERT_EQ(std::system((python + " " + path("takagi.py") + " " + module.string() + " " + in +
                           " " + std::to_string(seed) + " " + path("py.txt"))
                              .c_str()),
              0);
    const apptest::Outcome o = runTool({"--method", "lanczos", "--seed", std::to_string(seed), "-p",
                                        "4", "--vectors", path("w.mtx"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<double> sigma = parseValues(o.out), both = parseValues(slurp(path("py.txt")));
    const CVec W = readArrayFile(path("w.mtx"), 64);
    ASSERT_EQ(both.size(), sigma.size() + 2 * W.size());
    EXPECT_TRUE(std::equal(sigma.begin(), sigma.end(), both.begin())) << "the values";
    for (size_t k = 0; k < W.size(); ++k)
        ASSERT_TRUE(
            sameBits(W[k], Complex{both[sigma.size() + 2 * k], both[sigma.size() + 2 * k + 1]}))
            << "W entry " << k;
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
        python, {path("pty_run.py"), path("terminal.txt"), ZENTROVA_TAKAGI_EXE, "--method",
                 "lanczos", "-p", "1", "--vectors", path("w.mtx"), "-o", path("s.txt"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string screen = slurp(path("terminal.txt"));
    const std::string line = std::string(kClearLine) + "ZentrovaTakagi: ";
    for (const char *shown : {"reduction 0%", "reduction (Lanczos stage) 50%",
                              "tridiagonal factorization", "forming W"})
        EXPECT_NE(screen.find(line + shown), std::string::npos) << shown << " in " << screen;
    const size_t summary = screen.find(line + "n 64  method lanczos  p 1  ");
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
    progress.stage(zentrova::kToolReduce);  // shown: a new stage
    gClock += 0.5 * dt;
    progress.reduction(ZCSTRD_STAGE_BLOCK, 0.25);  // too soon
    gClock += 0.6 * dt;
    progress.reduction(ZCSTRD_STAGE_BLOCK, 0.5);  // shown
    gClock += 0.1 * dt;
    progress.reduction(ZCSTRD_STAGE_LANCZOS, 0.125);    // shown: a new part
    progress.reduction(ZCSTRD_STAGE_LANCZOS, 0.75);     // too soon
    progress.stage(zentrova::kToolTridiagonal);         // shown
    progress.stage(zentrova::kToolReduce);              // shown: a new stage
    progress.reduction(ZCSTRD_STAGE_HOUSEHOLDER, 0.5);  // shown: a new part
    progress.finish();
    progress.finish();  // nothing more: the line is already clear
    const std::string line = std::string(kClearLine) + "ZentrovaTakagi: ";
    EXPECT_EQ(readAndClose(f), line + "reduction 0%" + line + "reduction (block stage) 50%" + line +
                                   "reduction (Lanczos stage) 12%" + line +
                                   "tridiagonal factorization" + line + "reduction 0%" + line +
                                   "reduction (Householder) 50%" + kClearLine);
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
    {"fieldUnknown", "%%MatrixMarket matrix coordinate double general\n1 1 1\n1 1 1\n", 1,
     "field 'double'"},
    {"patternArray", "%%MatrixMarket matrix array pattern general\n1 1\n", 1,
     "field 'pattern' needs the coordinate format"},
    {"patternWithValue", "%%MatrixMarket matrix coordinate pattern general\n1 1 1\n1 1 1\n", 3,
     "expected 2 numbers"},
    {"integerNotAnInteger", "%%MatrixMarket matrix array integer general\n1 1\n2.5\n", 3,
     "'2.5' is not an integer"},
    {"integerTooLarge", "%%MatrixMarket matrix array integer general\n1 1\n99999999999999999999\n",
     3, "is not an integer"},
    {"integerTwoNumbers", "%%MatrixMarket matrix coordinate integer general\n1 1 1\n1 1 1 2\n", 3,
     "expected 3 numbers"},
    {"symmetryHermitian", "%%MatrixMarket matrix array complex hermitian\n1 1\n1 0\n", 1,
     "symmetry 'hermitian'"},
    {"symmetryHermitianPointsToAnEigensolver",
     "%%MatrixMarket matrix coordinate complex Hermitian\n1 1 1\n1 1 1 0\n", 1,
     "needs A = A^T; for a Hermitian matrix (A = A^H) use an eigendecomposition"},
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
    {"entryAfterTrailingComment",
     "%%MatrixMarket matrix array real symmetric\n2 2\n1\n2\n3\n%\n\n4\n", 8, "more entries"},
    {"tooFewWithBlankLines", "%%MatrixMarket matrix array real general\n2 2\n1\n\n2\n\n2\n\n", 9,
     "ends before entry (2, 2)"},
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

// A file that cannot be read at all: named, with the reason.
TEST_F(ToolTest, MissingFileIsNamedWithTheReason)
{
    const apptest::Outcome o = runTool({path("absent.mtx")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path("absent.mtx") + ": cannot be opened: " + std::strerror(ENOENT) + "\n");
}

TEST_F(ToolTest, DirectoryAsInputIsNamed)
{
    fs::create_directory(dir / "d.mtx");
    const apptest::Outcome o = runTool({"-o", path("s.txt"), path("d.mtx")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path("d.mtx") + ": is a directory, not a Matrix Market file\n");
    EXPECT_EQ(files(), std::vector<std::string>{"d.mtx"});
}

TEST_F(ToolTest, UnreadableFileIsNamedWithTheReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string in = write("a.mtx", marketText(testMatrix(true), false, true, true));
    ASSERT_EQ(chmod(in.c_str(), 0), 0);
    const apptest::Outcome o = runTool({in});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, in + ": cannot be opened: " + std::strerror(EACCES) + "\n");
}

// ---------------------------------------------------------------------------
// Hostile inputs: files made to exhaust the reader or to block it. Each
// ends at once with exit 1 and a message naming the file (and the line
// where there is one), never in a hang, an abort or a growing process, and
// leaves no output.

// The process limits the tool runs under, and what it is given as
// standard output (-1: a temporary file read back).
struct Limits {
    int resource = -1;  // RLIMIT_AS or RLIMIT_FSIZE; -1: none
    rlim_t value = 0;
    int outFd = -1;
};

// How a run ended: the exit status, or the signal that ended it.
struct Ending {
    apptest::Outcome o;
    int signal = 0;
};

// Starts the tool with `limits`; standard output and standard error to
// the given descriptors.
pid_t startTool(const std::vector<std::string> &args, const Limits &limits, int outFd, int errFd)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(ZENTROVA_TAKAGI_EXE)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // A signal the test runner ignores (nohup, say) would stay ignored
        // in the tool, and the signal tests would wait for ever.
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        if (limits.resource >= 0) {
            const rlimit r{limits.value, limits.value};
            setrlimit(limits.resource, &r);
        }
        execv(ZENTROVA_TAKAGI_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

Ending endOf(pid_t pid)
{
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Ending e;
    e.o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    e.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return e;
}

Ending runLimited(const std::vector<std::string> &args, const Limits &limits)
{
    std::FILE *out = std::tmpfile(), *err = std::tmpfile();
    Ending e =
        endOf(startTool(args, limits, limits.outFd >= 0 ? limits.outFd : fileno(out), fileno(err)));
    e.o.out = readAndClose(out);
    e.o.err = readAndClose(err);
    return e;
}

// The reader's bound on a line (matrix_market.cpp).
const size_t kMaxLine = size_t(1) << 20;
// Address space for the huge declared size: room for the program and its
// libraries, not for the 400 MB of a dense matrix of order 5000.
const rlim_t kSmallAddressSpace = rlim_t(300000) * 1024;

struct HostileInput {
    const char *name;
    // Makes the input in `dir`; returns its path.
    std::string (*make)(const fs::path &dir);
    int line;  // 0: a fault of the whole file, no line
    const char *says;
    rlim_t addressSpace;  // 0: no limit
};

void PrintTo(const HostileInput &c, std::ostream *os) { *os << c.name; }

std::string writeText(const fs::path &dir, const std::string &text)
{
    const std::string path = (dir / "in.mtx").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const HostileInput kHostileInputs[] = {
    {"symlinkToADirectory",
     [](const fs::path &dir) {
         fs::create_directory(dir / "sub");
         fs::create_symlink("sub", dir / "in.mtx");
         return (dir / "in.mtx").string();
     },
     0, "is a directory, not a Matrix Market file", 0},
    {"endlessDevice", [](const fs::path &) { return std::string("/dev/zero"); }, 1,
     "the line is longer than 1048576 bytes", 0},
    {"gzipOfAnEndlessLine",
     [](const fs::path &dir) { return writeText(dir, gzipped(std::string(3 * kMaxLine, '7'))); }, 1,
     "the line is longer than 1048576 bytes", 0},
    {"oneEndlessLine",
     [](const fs::path &dir) { return writeText(dir, std::string(3 * kMaxLine, '7')); }, 1,
     "the line is longer than 1048576 bytes", 0},
    {"overLongEntryLine",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix array real general\n1 1\n" +
                                   std::string(kMaxLine + 1, '1') + "\n");
     },
     3, "the line is longer than 1048576 bytes", 0},
    {"overLongCommentLine",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix array real general\n%" +
                                   std::string(kMaxLine, ' ') + "\n1 1\n1\n");
     },
     2, "the line is longer than 1048576 bytes", 0},
    {"longestLineAccepted",
     [](const fs::path &dir) {
         // A line of exactly the bound is read: the fault is the matrix's.
         return writeText(dir, "%%MatrixMarket matrix array real general\n1 1\n1" +
                                   std::string(kMaxLine - 1, ' ') + "\n2\n");
     },
     4, "more entries than the size line declares", 0},
    {"nulInAnEntry",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix array real general\n1 1\n2\0 5\n"s);
     },
     3, "a NUL byte", 0},
    {"nulInTheBanner",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix\0array real general\n1 1\n2\n"s);
     },
     1, "a NUL byte", 0},
    {"binaryGarbage",
     [](const fs::path &dir) {
         std::mt19937 gen(2023);
         std::string bytes(4096, '\0');
         for (char &c : bytes)
             c = static_cast<char>(gen());
         return writeText(dir, bytes);
     },
     1, "", 0},
    {"truncatedInAnEntry",
     [](const fs::path &dir) {
         return writeText(
             dir, "%%MatrixMarket matrix coordinate complex symmetric\n2 2 2\n1 1 1 0\n2 1 0.5");
     },
     4, "expected 4 numbers", 0},
    {"truncatedInTheSizeLine",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix coordinate real symmetric\n3 3");
     },
     2, "size line", 0},
    {"hugeDeclaredSizeUnderAMemoryLimit",
     [](const fs::path &dir) {
         return writeText(dir, "%%MatrixMarket matrix coordinate real general\n5000 5000 0\n");
     },
     2, "memory", kSmallAddressSpace},
};

class ToolHostileInputs : public ToolTest, public ::testing::WithParamInterface<HostileInput> {};

TEST_P(ToolHostileInputs, RefusedAtOnceWithFileAndLine)
{
    const HostileInput &c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.addressSpace != 0)
        GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
    const std::string in = c.make(dir);
    const std::vector<std::string> before = files();
    Limits limits;
    if (c.addressSpace != 0) {
        limits.resource = RLIMIT_AS;
        limits.value = c.addressSpace;
    }
    const Ending e = runLimited(
        {"-o", path("s.txt"), "--vectors", path("w.mtx"), "--tridiagonal", path("t.mtx"), in},
        limits);
    EXPECT_EQ(e.signal, 0) << e.o.err;
    EXPECT_EQ(e.o.status, 1) << e.o.err;
    EXPECT_EQ(e.o.out, "");
    const std::string where = c.line > 0 ? in + ":" + std::to_string(c.line) + ": " : in + ": ";
    EXPECT_EQ(e.o.err.rfind(where, 0), 0u) << e.o.err;
    EXPECT_NE(e.o.err.find(c.says), std::string::npos) << e.o.err;
    EXPECT_EQ(e.o.err.find('\n'), e.o.err.size() - 1) << e.o.err;
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, ToolHostileInputs, ::testing::ValuesIn(kHostileInputs),
                         names::ByName());

// ---------------------------------------------------------------------------
// Output paths that cannot be written: refused before the input is read
// (the input here is malformed, and the message is of the output), exit 1,
// the path named with the reason, nothing created.

struct OutputCase {
    const char *name;
    const char *option;
    const char *path;  // under the test's directory, where "bad.mtx" is a file
    const char *says;
};

void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

const OutputCase kOutputCases[] = {
    {"valuesDirectoryMissing", "-o", "nodir/x/s.txt", ": its directory "},
    {"vectorsDirectoryMissing", "--vectors", "nodir/w.mtx", ": its directory "},
    {"tridiagonalDirectoryMissing", "--tridiagonal", "nodir/t.mtx", ": its directory "},
    {"valuesIsADirectory", "-o", "sub", ": is a directory"},
    {"vectorsIsADirectory", "--vectors", "sub/", ": is a directory"},
    {"tridiagonalUnderAFile", "--tridiagonal", "bad.mtx/t.mtx", " is not a directory"},
};

class ToolOutputs : public ToolTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ToolOutputs, RefusedBeforeAnyWork)
{
    const OutputCase &c = GetParam();
    const std::string in = write("bad.mtx", "%%MatrixMarket matrix array real general\n2 2\n1\n");
    fs::create_directory(dir / "sub");
    const std::string out = path(c.path);
    // The other outputs valid, so that the one under test is what fails.
    std::vector<std::string> args = {c.option, out};
    for (const char *other : {"-o", "--vectors", "--tridiagonal"})
        if (std::string(other) != c.option)
            args.insert(args.end(), {other, path(std::string(other).substr(1) + ".out")});
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(out + ":", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.mtx", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

INSTANTIATE_TEST_SUITE_P(Paths, ToolOutputs, ::testing::ValuesIn(kOutputCases), names::ByName());

TEST_F(ToolTest, OutputDirectoryNotWritableRefusedBeforeAnyWork)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string in = write("bad.mtx", "%%MatrixMarket matrix array real general\n2 2\n1\n");
    fs::create_directory(dir / "ro");
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    const apptest::Outcome o = runTool({"--vectors", path("ro/w.mtx"), in});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path("ro/w.mtx") + ": cannot create files in " + path("ro") + ": " +
                         std::strerror(EACCES) + "\n");
}

// ---------------------------------------------------------------------------
// Outputs that are not plain files: what a symbolic link names is replaced
// and the link kept; a FIFO and the standard output are written in place;
// an existing file keeps its mode. The values of the valid test matrix
// ("a.mtx") go to the output under test.

// The names in `dir` that are the tool's temporaries.
std::vector<std::string> temporariesIn(const fs::path &dir)
{
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".zentrova-tmp-") != std::string::npos)
            v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

mode_t modeOf(const fs::path &p)
{
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

struct LinkCase {
    const char *name;
    // Symbolic links to make, (name, what it names), in order.
    std::vector<std::pair<const char *, const char *>> links;
    const char *output;  // the -o argument
    const char *target;  // the file that receives the values
    bool targetExists;   // made beforehand, with mode 0600
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

const LinkCase kLinkCases[] = {
    {"plainFileKeepsItsMode", {}, "s.txt", "s.txt", true},
    {"linkToAFile", {{"s.txt", "target.txt"}}, "s.txt", "target.txt", true},
    {"linkToANewFile", {{"s.txt", "target.txt"}}, "s.txt", "target.txt", false},
    {"chainOfLinks", {{"s.txt", "l2"}, {"l2", "sub/target.txt"}}, "s.txt", "sub/target.txt", true},
    {"relativeLinkInASubdirectory",
     {{"sub/s.txt", "target.txt"}},
     "sub/s.txt",
     "sub/target.txt",
     true},
    {"absoluteLink", {{"s.txt", "@/sub/target.txt"}}, "s.txt", "sub/target.txt", true},
};

class ToolLinkOutputs : public ToolTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ToolLinkOutputs, TargetReplacedLinksKept)
{
    const LinkCase &c = GetParam();
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    fs::create_directory(dir / "sub");
    for (const auto &link : c.links) {
        const std::string to = link.second;
        fs::create_symlink(to[0] == '@' ? path(to.substr(2)) : to, dir / link.first);
    }
    if (c.targetExists) {
        write(c.target, "old\n");
        ASSERT_EQ(chmod(path(c.target).c_str(), 0600), 0);
    }
    const mode_t mask = umask(0);
    umask(mask);
    const apptest::Outcome o = runTool({"-o", path(c.output), in});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(parseValues(slurp(path(c.target))).size(), static_cast<size_t>(kOrder));
    EXPECT_EQ(modeOf(dir / c.target), c.targetExists ? 0600 : 0666 & ~mask);
    for (const auto &link : c.links)
        EXPECT_TRUE(fs::is_symlink(dir / link.first)) << link.first;
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
    EXPECT_EQ(temporariesIn(dir / "sub"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Paths, ToolLinkOutputs, ::testing::ValuesIn(kLinkCases), names::ByName());

// A FIFO given as an output, straight or through a link: written in place
// (a reader gets the values) and still a FIFO afterwards.
TEST_F(ToolTest, FifoOutputWrittenInPlace)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir / "link");
    for (const char *name : {"fifo", "link"}) {
        SCOPED_TRACE(name);
        std::string got;
        std::thread reader([&] { got = slurp(path("fifo")); });
        const apptest::Outcome o = runTool({"-o", path(name), "--vectors", path("w.mtx"), in});
        reader.join();
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(parseValues(got).size(), static_cast<size_t>(kOrder)) << got;
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "fifo", "link", "w.mtx"}));
    }
}

// "-" is the standard output, here a pipe: W arrives there whole, the
// values go to their file, and no file named "-" appears.
TEST_F(ToolTest, DashIsTheStandardOutputEvenAPipe)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(r));
    });
    Limits limits;
    limits.outFd = fds[1];
    const Ending e = runLimited({"--vectors", "-", "-o", path("s.txt"), in}, limits);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    ASSERT_EQ(e.o.status, 0) << e.o.err;
    EXPECT_EQ(got.rfind("%%MatrixMarket matrix array complex general\n6 6\n", 0), 0u) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2 + kOrder * kOrder);
    EXPECT_EQ(parseValues(slurp(path("s.txt"))).size(), static_cast<size_t>(kOrder));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "s.txt"}));
}

// A pipe closed by its reader: the write fails (EPIPE, not a silent death
// by SIGPIPE), exit 1, and the file outputs of the run keep their old
// contents.
TEST_F(ToolTest, ClosedPipeFailsTheWriteAndReplacesNothing)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    write("s.txt", "old\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Limits limits;
    limits.outFd = fds[1];
    const Ending e = runLimited({"--vectors", "-", "-o", path("s.txt"), in}, limits);
    close(fds[1]);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.o.status, 1) << e.o.err;
    EXPECT_EQ(e.o.err,
              std::string("standard output: cannot be written: ") + std::strerror(EPIPE) + "\n");
    EXPECT_EQ(slurp(path("s.txt")), "old\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "s.txt"}));
}

// Two outputs that name one file through a link: refused before any work.
TEST_F(ToolTest, TwoOutputsThroughALinkToOneFileRefused)
{
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    write("t.mtx", "old\n");
    fs::create_symlink("t.mtx", dir / "link");
    const apptest::Outcome o = runTool({"-o", path("link"), "--tridiagonal", path("t.mtx"), in});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err.rfind(path("t.mtx") + ": the same file as " + path("link"), 0), 0u) << o.err;
    EXPECT_EQ(slurp(path("t.mtx")), "old\n");
}

// ---------------------------------------------------------------------------
// The outputs of a run are a set. The test holds the run between writing
// its temporaries and renaming them: the values go to a FIFO that no one
// reads, whose open waits. A catchable signal then removes the
// temporaries (and ends the run by that signal); SIGKILL leaves them,
// named as temporaries; either way the old files stay whole.

struct SignalCase {
    const char *name;
    int signal;
    bool leavesTemporaries;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

const SignalCase kSignalCases[] = {
    {"interrupt", SIGINT, false},
    {"terminate", SIGTERM, false},
    {"hangUp", SIGHUP, false},
    {"kill", SIGKILL, true},
};

class ToolSignals : public ToolTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ToolSignals, OldFilesStayWhole)
{
    const SignalCase &c = GetParam();
    const std::string in = write("a.mtx", marketText(testMatrix(false), false, false, true));
    write("w.mtx", "old w\n");
    write("t.mtx", "old t\n");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::FILE *sink = std::tmpfile();
    const pid_t pid = startTool(
        {"--vectors", path("w.mtx"), "--tridiagonal", path("t.mtx"), "-o", path("fifo"), in},
        Limits(), fileno(sink), fileno(sink));
    // Both temporaries complete: the tool is then waiting in the FIFO's
    // open (a bounded wait, so that a tool that never gets there fails).
    const std::vector<std::string> two = {".t.mtx.zentrova-tmp-", ".w.mtx.zentrova-tmp-"};
    std::vector<std::string> temps;
    for (int k = 0; k < 6000; ++k) {
        temps = temporariesIn(dir);
        if (temps.size() == 2 && fs::file_size(dir / temps[0]) > 100 &&
            fs::file_size(dir / temps[1]) > 100)
            break;
        usleep(10000);
    }
    if (temps.size() != 2u) {
        kill(pid, SIGKILL);
        endOf(pid);
        FAIL() << "the tool did not reach its outputs' write: " << readAndClose(sink);
    }
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(temps[k].substr(0, two[k].size()), two[k]);
    ASSERT_EQ(kill(pid, c.signal), 0);
    const Ending e = endOf(pid);
    std::fclose(sink);
    EXPECT_EQ(e.signal, c.signal);
    EXPECT_EQ(temporariesIn(dir).size(), c.leavesTemporaries ? 2u : 0u);
    EXPECT_EQ(slurp(path("w.mtx")), "old w\n");
    EXPECT_EQ(slurp(path("t.mtx")), "old t\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolSignals, ::testing::ValuesIn(kSignalCases), names::ByName());

// Two signals in quick succession, as `timeout` sends them (to the child
// and then to its process group) and as an impatient Ctrl-C does: the
// second must not end the run before the first one's clean-up has removed
// the temporaries. Each gap between the two is tried several times, from
// back to back (where the second lands while the first is being
// delivered) to one that lets the handler run first; every run must end
// by one of the signals and leave no temporary and the old files whole.
struct TwoSignals {
    const char *name;
    int first, second;
};

void PrintTo(const TwoSignals &c, std::ostream *os) { *os << c.name; }

const TwoSignals kTwoSignals[] = {
    {"terminateTwice", SIGTERM, SIGTERM},
    {"interruptTwice", SIGINT, SIGINT},
    {"terminateThenInterrupt", SIGTERM, SIGINT},
};

class ToolTwoSignals : public ToolTest, public ::testing::WithParamInterface<TwoSignals> {};

TEST_P(ToolTwoSignals, NoTemporaryLeft)
{
    const TwoSignals &c = GetParam();
    // W of order 300 takes the tool tens of milliseconds to write: the
    // signals reach it while it runs, not while it sleeps.
    const std::string in = write("a.mtx", formulaMarket(300));
    write("w.mtx", "old w\n");
    const useconds_t gaps[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 5, 5, 5, 5, 50, 50, 500};
    int caught = 0;
    for (const useconds_t gap : gaps) {
        std::FILE *sink = std::tmpfile();
        const pid_t pid = startTool({"--vectors", path("w.mtx"), "-o", path("s.txt"), in}, Limits(),
                                    fileno(sink), fileno(sink));
        // W's temporary begun (a bounded wait, so that a tool that never
        // gets there fails).
        bool writing = false;
        for (int k = 0; k < 200000 && !writing; ++k) {
            const std::vector<std::string> temps = temporariesIn(dir);
            writing = !temps.empty() && fs::file_size(dir / temps[0]) > 0;
        }
        ASSERT_EQ(kill(pid, c.first), 0);
        if (gap > 0)
            usleep(gap);
        kill(pid, c.second);  // the process may have ended already
        const Ending e = endOf(pid);
        std::fclose(sink);
        if (!writing || e.signal == 0) {
            // Finished before the signals: nothing to see in this round.
            EXPECT_EQ(e.o.status, 0);
            continue;
        }
        ++caught;
        EXPECT_TRUE(e.signal == c.first || e.signal == c.second) << "gap " << gap << " us";
        EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{}) << "gap " << gap << " us";
        EXPECT_EQ(slurp(path("w.mtx")), "old w\n");
        for (const std::string &t : temporariesIn(dir))
            fs::remove(dir / t);
    }
    // Most rounds must have been ended by the signals in the write.
    EXPECT_GE(caught, 10);
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolTwoSignals, ::testing::ValuesIn(kTwoSignals),
                         names::ByName());

// A file size limit reached in the middle of W (ulimit -f): the write
// fails with EFBIG instead of SIGXFSZ ending the run, exit 1, no
// temporary left, the old files whole.
TEST_F(ToolTest, FileSizeLimitFailsTheSetAndLeavesNoTemporary)
{
    const int n = 100;
    const std::string in = write("a.mtx", formulaMarket(n));
    for (const char *name : {"w.mtx", "t.mtx", "s.txt"})
        write(name, "old\n");
    Limits limits;
    limits.resource = RLIMIT_FSIZE;
    limits.value = rlim_t(64) * 1024;  // far below W's text at n = 100
    const Ending e = runLimited(
        {"--vectors", path("w.mtx"), "--tridiagonal", path("t.mtx"), "-o", path("s.txt"), in},
        limits);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.o.status, 1) << e.o.err;
    EXPECT_EQ(e.o.err, path("w.mtx") + ": cannot be written: " + std::strerror(EFBIG) + "\n");
    for (const char *name : {"w.mtx", "t.mtx", "s.txt"})
        EXPECT_EQ(slurp(path(name)), "old\n") << name;
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mtx", "s.txt", "t.mtx", "w.mtx"}));
}

// ---------------------------------------------------------------------------
// The k largest pairs (-k): coordinate files kept sparse, Hankel samples.

// A banded complex symmetric matrix of order n (bandwidth 3), seeded, with
// a diagonal that separates its largest values.
CVec bandedMatrix(int n)
{
    std::mt19937_64 gen(4271);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < std::min(n, j + 4); ++i) {
            Complex z{u(gen), u(gen)};
            if (i == j)
                z.re += 3.0 * std::cos(0.37 * j);
            A[i + static_cast<size_t>(j) * n] = A[j + static_cast<size_t>(i) * n] = z;
        }
    return A;
}

// The coordinate file of the nonzero entries of A (order n): of its lower
// triangle when symmetric, in a scrambled order, else of both triangles.
std::string coordinateText(const CVec &A, int n, bool symmetric)
{
    std::vector<std::string> lines;
    for (int j = 0; j < n; ++j)
        for (int i = symmetric ? j : 0; i < n; ++i) {
            const Complex z = A[i + static_cast<size_t>(j) * n];
            if (z.re != 0.0 || z.im != 0.0)
                lines.push_back(std::to_string(i + 1) + " " + std::to_string(j + 1) + " " +
                                value(z, false) + "\n");
        }
    std::reverse(lines.begin(), lines.end());
    std::string text = std::string("%%MatrixMarket matrix coordinate complex ") +
                       (symmetric ? "symmetric" : "general") + "\n" + std::to_string(n) + " " +
                       std::to_string(n) + " " + std::to_string(lines.size()) + "\n";
    for (const std::string &l : lines)
        text += l;
    return text;
}

// Samples of two damped exponentials and a little of a third, seeded.
std::vector<Complex> hankelSamples(int count)
{
    std::mt19937_64 gen(918);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> c(count);
    for (int t = 0; t < count; ++t) {
        const double a = std::exp(-0.01 * t), b = 0.6 * std::exp(-0.02 * t);
        c[t] = Complex{a * std::cos(0.3 * t) + b * std::cos(1.1 * t) + 1e-3 * u(gen),
                       a * std::sin(0.3 * t) - b * std::sin(1.1 * t) + 1e-3 * u(gen)};
    }
    return c;
}

// The samples one a line: "re im", every fourth as "re" alone with a zero
// imaginary part, a comment and a blank line among them.
std::string samplesText(std::vector<Complex> *c)
{
    std::string text = "% samples of a test signal\n";
    for (size_t t = 0; t < c->size(); ++t) {
        Complex &z = (*c)[t];
        if (t % 4 == 3) {
            z.im = 0.0;
            text += number(z.re) + "\n";
        } else {
            text += value(z, false) + "\n";
        }
        if (t == 5)
            text += "\n% more\n";
    }
    return text;
}

// H(i, j) = c(i + j) of order n.
CVec hankelMatrix(const std::vector<Complex> &c, int n)
{
    CVec H(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            H[i + static_cast<size_t>(j) * n] = c[i + j];
    return H;
}

// The tolerance of -k without --tol: sqrt(eps).
const double kDefaultTol = std::sqrt(0x1p-53);

// The k values printed and, from the file `wPath`, the n x k W with
// orthonormal columns and A conj(w_j) = sigma_j w_j within the tolerance
// (with the rounding of the product that measures it).
void expectLargestPairs(const CVec &A, int n, int k, const std::string &out,
                        const std::string &wPath)
{
    const std::vector<double> sigma = parseValues(out);
    ASSERT_EQ(sigma.size(), static_cast<size_t>(k)) << out;
    EXPECT_LE(measures::leadingValuesRatio(A.data(), sigma.data(), n, k), measures::kValues);
    const CVec W = readArrayFile(wPath, n, k);
    ASSERT_EQ(W.size(), static_cast<size_t>(n) * k);
    EXPECT_LE(measures::semiOrthRatio(W.data(), n, k), measures::kSemiOrth);
    const CVec conjW = conjOf(W.data(), static_cast<long long>(W.size()));
    const CVec AW = gemm('N', 'N', n, k, n, A.data(), n, conjW.data(), n);
    for (int j = 0; j < k; ++j) {
        double r = 0.0;
        for (int i = 0; i < n; ++i) {
            const size_t at = i + static_cast<size_t>(n) * j;
            r = std::hypot(
                r, std::hypot(AW[at].re - sigma[j] * W[at].re, AW[at].im - sigma[j] * W[at].im));
        }
        EXPECT_LE(r, (kDefaultTol + n * 0x1p-53) * sigma[0]) << "pair " << j;
    }
}

struct LargestCase {
    const char *name;
    int n, k;
    bool symmetric;
    std::vector<std::string> options;
};

void PrintTo(const LargestCase &c, std::ostream *os) { *os << c.name; }

class ToolLargest : public ToolTest, public ::testing::WithParamInterface<LargestCase> {};

TEST_P(ToolLargest, PairsOfTheSparseFileAsTheDenseValues)
{
    const LargestCase &c = GetParam();
    const CVec A = bandedMatrix(c.n);
    const std::string in = write("a.mtx", coordinateText(A, c.n, c.symmetric));
    std::vector<std::string> args = {"-k", std::to_string(c.k), "--vectors", path("w.mtx")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string summary = "ZentrovaTakagi: n " + std::to_string(c.n) + "  k " +
                                std::to_string(c.k) + "  sparse " +
                                (c.symmetric ? "lower" : "both") + "  entries ";
    EXPECT_EQ(o.err.rfind(summary, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    expectLargestPairs(A, c.n, c.k, o.out, path("w.mtx"));
}

const LargestCase kLargestCases[] = {
    {"symmetricFile", 90, 5, true, {}},
    {"generalFile", 90, 5, false, {}},
    {"blockOfThree", 90, 6, true, {"-p", "3", "--seed", "12345"}},
    {"smallOrder", 6, 2, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Files, ToolLargest, ::testing::ValuesIn(kLargestCases), names::ByName());

TEST_F(ToolTest, LargestOfAnArrayFileAsItsDenseValues)
{
    const CVec A = testMatrix(false);
    const std::string in = write("a.mtx", marketText(A, false, false, true));
    const apptest::Outcome o = runTool({"-k", "3", "--vectors", path("w.mtx"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    expectLargestPairs(A, kOrder, 3, o.out, path("w.mtx"));
}

TEST_F(ToolTest, CheckReportsTheResidualAndOrthonormality)
{
    const int n = 60;
    const std::string in = write("a.mtx", coordinateText(bandedMatrix(n), n, true));
    const apptest::Outcome o = runTool({"-k", "4", "--check", "--tol", "1e-10", in});
    ASSERT_EQ(o.status, 0) << o.err;
    const double residual = numberAfter(o.err, "residual max|A conj(w) - s w| = ");
    EXPECT_LE(residual, 1e-10) << o.err;
    EXPECT_NE(o.err.find("(tolerance 1e-10)"), std::string::npos) << o.err;
    EXPECT_LE(numberAfter(o.err, "max|W^H W - I| = "), measures::kSemiOrth * kDefaultTol) << o.err;
}

struct HankelCase {
    const char *name;
    int samples, order, k;  // order 0: from the samples
};

void PrintTo(const HankelCase &c, std::ostream *os) { *os << c.name; }

class ToolHankel : public ToolTest, public ::testing::WithParamInterface<HankelCase> {};

TEST_P(ToolHankel, PairsOfTheSamplesHankelMatrix)
{
    const HankelCase &c = GetParam();
    std::vector<Complex> samples = hankelSamples(c.samples);
    const std::string in = write("c.txt", samplesText(&samples));
    std::vector<std::string> args = {"-k", std::to_string(c.k), "--hankel", "--vectors",
                                     path("w.mtx")};
    if (c.order != 0)
        args.insert(args.end(), {"--order", std::to_string(c.order)});
    args.push_back(in);
    const apptest::Outcome o = runTool(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const int n = c.order != 0 ? c.order : (c.samples + 1) / 2;
    EXPECT_EQ(o.err.rfind("ZentrovaTakagi: n " + std::to_string(n) + "  k " + std::to_string(c.k) +
                              "  hankel samples " + std::to_string(c.samples) + "  ",
                          0),
              0u)
        << o.err;
    expectLargestPairs(hankelMatrix(samples, n), n, c.k, o.out, path("w.mtx"));
}

const HankelCase kHankelCases[] = {
    {"oddCount", 161, 0, 3},
    {"evenCountLastUnused", 160, 0, 4},
    {"orderGiven", 161, 50, 2},
    {"orderTwo", 3, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Samples, ToolHankel, ::testing::ValuesIn(kHankelCases), names::ByName());

// Samples without --order: their count, and so the order, is known only
// at the end; the read stops, naming the line, once the samples and the
// computation on them would exceed what the process may allocate (here
// under an address-space limit), long before the file's end.
TEST_F(ToolTest, SamplesBeyondMemoryRefusedWhileRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
    const long long lines = 3000000;
    {
        std::ofstream out(path("c.txt"));
        for (long long t = 0; t < lines; ++t)
            out << "1 0.5\n";
    }
    Limits limits;
    limits.resource = RLIMIT_AS;
    limits.value = kSmallAddressSpace;
    const Ending e =
        runLimited({"-k", "8", "--hankel", "-o", path("s.txt"), path("c.txt")}, limits);
    EXPECT_EQ(e.signal, 0) << e.o.err;
    EXPECT_EQ(e.o.status, 1) << e.o.err;
    const std::string head = path("c.txt") + ":";
    ASSERT_EQ(e.o.err.rfind(head, 0), 0u) << e.o.err;
    const long long line = std::atoll(e.o.err.c_str() + head.size());
    EXPECT_GT(line, 1000);
    EXPECT_LT(line, lines);
    EXPECT_NE(e.o.err.find(": the computation of order "), std::string::npos) << e.o.err;
    EXPECT_NE(e.o.err.find("more than this machine's memory"), std::string::npos) << e.o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"c.txt"});
}

// -k --symmetrize: the pairs of (A + A^T)/2 for a matrix the check
// refuses, from a general coordinate file (both triangles into one), a
// general array file, and a symmetric file (left as it is).
struct SymmetrizedCase {
    const char *name;
    bool coordinate, symmetric;
};

void PrintTo(const SymmetrizedCase &c, std::ostream *os) { *os << c.name; }

class ToolLargestSymmetrized : public ToolTest,
                               public ::testing::WithParamInterface<SymmetrizedCase> {};

TEST_P(ToolLargestSymmetrized, PairsOfTheSymmetricPart)
{
    const SymmetrizedCase &c = GetParam();
    const int n = 40, k = 4;
    CVec A = bandedMatrix(n);
    if (!c.symmetric)  // far beyond the tolerance, in both parts
        for (int j = 0; j + 2 < n; j += 3)
            A[j + 2 + static_cast<size_t>(n) * j].re += 0.25 + 0.01 * j;
    // The entries of (A + A^T)/2 as the tool forms them, halves summed.
    CVec S(A.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Complex x = A[i + static_cast<size_t>(n) * j],
                          y = A[j + static_cast<size_t>(n) * i];
            S[i + static_cast<size_t>(n) * j] =
                Complex{0.5 * x.re + 0.5 * y.re, 0.5 * x.im + 0.5 * y.im};
        }
    const std::string in =
        write("a.mtx", c.coordinate ? coordinateText(A, n, c.symmetric) : generalArrayText(A, n));
    if (!c.symmetric) {
        const apptest::Outcome refused = runTool({"-k", std::to_string(k), in});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find("--symmetrize takes (A + A^T)/2"), std::string::npos)
            << refused.err;
    }
    const apptest::Outcome o =
        runTool({"-k", std::to_string(k), "--symmetrize", "--vectors", path("w.mtx"), in});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("  sparse lower  "), std::string::npos) << o.err;
    const double removed = numberAfter(o.err, "symmetrized: max|A(i,j) - A(j,i)| was ");
    EXPECT_EQ(removed, c.symmetric ? 0.0 : 0.25 + 0.01 * 36) << o.err;
    expectLargestPairs(S, n, k, o.out, path("w.mtx"));
}

const SymmetrizedCase kSymmetrizedCases[] = {
    {"coordinateGeneral", true, false},
    {"arrayGeneral", false, false},
    {"coordinateSymmetric", true, true},
};

INSTANTIATE_TEST_SUITE_P(Files, ToolLargestSymmetrized, ::testing::ValuesIn(kSymmetrizedCases),
                         names::ByName());

// A Hermitian matrix (A = A^H, not A^T), exactly and within the rounding
// the symmetry check allows: refused as Hermitian, with the
// eigendecomposition to use instead and --symmetrize only for the
// symmetric part, on the dense path and on -k, from an array and a
// coordinate file. A matrix neither symmetric nor Hermitian keeps the
// asymmetry message.
struct HermitianCase {
    const char *name;
    bool largest, coordinate;
    double rounding;  // the upper triangle moved off A^H, in tolerances
    bool hermitian;   // what the message must say
};

void PrintTo(const HermitianCase &c, std::ostream *os) { *os << c.name; }

class ToolHermitian : public ToolTest, public ::testing::WithParamInterface<HermitianCase> {};

TEST_P(ToolHermitian, NamedWithTheWayOn)
{
    const HermitianCase &c = GetParam();
    const int n = 12;
    std::mt19937_64 gen(7315);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CVec A(static_cast<size_t>(n) * n);
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const Complex z{u(gen), i == j ? 0.0 : u(gen)};
            A[i + static_cast<size_t>(n) * j] = z;
            A[j + static_cast<size_t>(n) * i] = Complex{z.re, -z.im};
            largest = std::max({largest, std::fabs(z.re), std::fabs(z.im)});
        }
    A[static_cast<size_t>(n) * (n - 1)].re += c.rounding * 2 * n * 0x1p-53 * largest;
    const std::string in =
        write("a.mtx", c.coordinate ? coordinateText(A, n, false) : generalArrayText(A, n));
    std::vector<std::string> args = {"-o", path("s.txt"), in};
    if (c.largest)
        args.insert(args.begin(), {"-k", "3"});
    const apptest::Outcome o = runTool(args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    if (c.hermitian) {
        EXPECT_EQ(o.err.rfind(in + ": the matrix is Hermitian (A = A^H", 0), 0u) << o.err;
        for (const char *says : {"needs A = A^T", "eigendecomposition", "Hermitian eigensolver",
                                 "only if the symmetric part", "--symmetrize"})
            EXPECT_NE(o.err.find(says), std::string::npos) << says << ": " << o.err;
    } else {
        EXPECT_EQ(o.err.rfind(in + ": the matrix is not symmetric within the tolerance", 0), 0u)
            << o.err;
        EXPECT_EQ(o.err.find("Hermitian"), std::string::npos) << o.err;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"a.mtx"});
}

const HermitianCase kHermitianCases[] = {
    {"denseArray", false, false, 0.0, true},          {"denseCoordinate", false, true, 0.0, true},
    {"denseWithinRounding", false, false, 0.5, true}, {"denseNeither", false, false, 4.0, false},
    {"largestArray", true, false, 0.0, true},         {"largestCoordinate", true, true, 0.0, true},
    {"largestWithinRounding", true, true, 0.5, true}, {"largestNeither", true, true, 4.0, false},
};

INSTANTIATE_TEST_SUITE_P(Files, ToolHermitian, ::testing::ValuesIn(kHermitianCases),
                         names::ByName());

// Refused inputs of -k: exit 1 for what is wrong in the file (named, with
// the line where there is one), 2 for an argument the file makes
// impossible; no output file left either way.
struct LargestRefusal {
    const char *name;
    std::string text;               // the input file
    std::vector<std::string> args;  // before the file
    int status;
    std::string says;  // "@" stands for the file's name
};

void PrintTo(const LargestRefusal &c, std::ostream *os) { *os << c.name; }

class ToolLargestRejects : public ToolTest, public ::testing::WithParamInterface<LargestRefusal> {};

TEST_P(ToolLargestRejects, ExitStatusMessageAndNoOutput)
{
    const LargestRefusal &c = GetParam();
    const std::string in = write("in.txt", c.text);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", path("s.txt"), "--vectors", path("w.mtx"), in});
    const apptest::Outcome o = runTool(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, "");
    std::string says = c.says;
    if (says.rfind("@", 0) == 0)
        says = in + says.substr(1);
    EXPECT_EQ(o.err.rfind(says, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.txt"});
}

std::string asymmetricGeneral()
{
    CVec A = bandedMatrix(12);
    A[7 + 12 * 5] = Complex{A[7 + 12 * 5].re + 0.5, A[7 + 12 * 5].im};
    return coordinateText(A, 12, false);
}

const LargestRefusal kLargestRefusals[] = {
    {"kIsTheOrder",
     coordinateText(bandedMatrix(12), 12, true),
     {"-k", "12"},
     2,
     "ZentrovaTakagi: -k 12 must be below the order n = 12"},
    {"kAboveTheOrder",
     coordinateText(bandedMatrix(12), 12, false),
     {"-k", "40"},
     2,
     "ZentrovaTakagi: -k 40 must be below the order n = 12"},
    {"hankelKIsTheOrder",
     "1\n2\n3\n4\n5\n",
     {"-k", "3", "--hankel"},
     2,
     "ZentrovaTakagi: -k 3 must be below the order n = 3"},
    {"blockTooLarge",
     coordinateText(bandedMatrix(12), 12, true),
     {"-k", "4", "-p", "9"},
     2,
     "ZentrovaTakagi: -p 9 must lie in 1 .. n - k = 8"},
    {"generalNotSymmetric",
     asymmetricGeneral(),
     {"-k", "3"},
     1,
     "@: the matrix is not symmetric within the tolerance"},
    {"fewerSamplesThanTheOrder",
     "1\n2 1\n3\n4\n5\n",
     {"-k", "1", "--hankel", "--order", "4"},
     1,
     "@: 5 samples, fewer than the 2n - 1 = 7 of --order 4"},
    {"twoSamples", "1\n2\n", {"-k", "1", "--hankel"}, 1, "@: 2 samples, too few"},
    {"noSamples", "% nothing\n\n", {"-k", "1", "--hankel"}, 1, "@:3: no samples"},
    {"sampleOfThreeNumbers",
     "1 0\n2 0 4\n3\n",
     {"-k", "1", "--hankel"},
     1,
     "@:2: expected one sample, 're' or 're im', found 3 numbers"},
    {"sampleNotFinite",
     "1\n2\nnan\n4\n5\n",
     {"-k", "1", "--hankel"},
     1,
     "@:3: not a finite number"},
    {"sampleNotANumber", "1\n2 x\n3\n", {"-k", "1", "--hankel"}, 1, "@:2: not a finite number"},
    {"entryTwice",
     "%%MatrixMarket matrix coordinate real symmetric\n3 3 3\n1 1 1\n2 1 5\n1 2 4\n",
     {"-k", "1"},
     1,
     "@:5: a second entry for position (2, 1)"},
    {"coordinateTooFewEntries",
     "%%MatrixMarket matrix coordinate real general\n3 3 3\n1 1 1\n",
     {"-k", "1"},
     1,
     "@:4: the file ends after 1 of 3 entries"},
    {"coordinateMoreEntries",
     "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1\n2 2 1\n",
     {"-k", "1"},
     1,
     "@:4: more entries than the size line declares"},
    // The computation's storage counted at the size line, before the
    // entries are read: 10^9 rows of the basis alone are hundreds of GB.
    {"orderBeyondMemory",
     "%%MatrixMarket matrix coordinate real symmetric\n1000000000 1000000000 1\n1 1 1\n",
     {"-k", "8"},
     1,
     "@:2: order 1000000000 with 1 entries needs about"},
    // --order known: refused before the samples are read (this file is
    // not even a file of samples).
    {"hankelOrderBeyondMemory",
     "not a sample\n",
     {"-k", "8", "--hankel", "--order", "1000000000"},
     1,
     "ZentrovaTakagi: a run of order 1000000000 needs about"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ToolLargestRejects, ::testing::ValuesIn(kLargestRefusals),
                         names::ByName());

// ---------------------------------------------------------------------------
// Every way in: the standard input (-, /dev/stdin) from a pipe and from a
// file, a named FIFO whose writer comes later, and gzip streams (by their
// first bytes, whatever the name; several members; on the standard input
// and through a FIFO). Each gives the very values of the plain file.

enum class Via { Path, DashFromPipe, DashFromFile, DevStdinFromPipe, Fifo };

struct InputCase {
    const char *name;
    Via via;
    int gzipMembers;  // 0: plain text
    const char *fileName;
    std::vector<std::string> options;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class ToolInputs : public ToolTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ToolInputs, ValuesOfThePlainFile)
{
    const InputCase &c = GetParam();
    const int n = 30;
    const bool samples =
        std::find(c.options.begin(), c.options.end(), "--hankel") != c.options.end();
    std::vector<Complex> c0 = hankelSamples(2 * n - 1);
    const std::string text = samples ? samplesText(&c0) : coordinateText(bandedMatrix(n), n, true);
    const std::string plain = write("plain.txt", text);
    std::vector<std::string> args = c.options;
    args.push_back(plain);
    const apptest::Outcome expected = runTool(args);
    ASSERT_EQ(expected.status, 0) << expected.err;

    std::string data = text;
    if (c.gzipMembers == 1)
        data = gzipped(text);
    if (c.gzipMembers == 2)  // split inside a line
        data = gzipped(text.substr(0, text.size() / 2 + 3)) +
               gzipped(text.substr(text.size() / 2 + 3));
    const std::string in = path(c.fileName);
    args.pop_back();
    apptest::Outcome o;
    if (c.via == Via::Path) {
        std::ofstream(in, std::ios::binary) << data;
        args.push_back(in);
        o = runTool(args);
    } else if (c.via == Via::Fifo) {
        ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
        // The writer opens only after a pause: the tool's open waits for it.
        std::thread writer([&] {
            usleep(50000);
            const int fd = open(in.c_str(), O_WRONLY);
            writeAndClose(fd, data);
        });
        args.push_back(in);
        o = runTool(args);
        writer.join();
    } else if (c.via == Via::DashFromFile) {
        std::ofstream(in, std::ios::binary) << data;
        args.push_back("-");
        o = apptest::runProgramAt(ZENTROVA_TAKAGI_EXE, args, [&] {
            const int fd = open(in.c_str(), O_RDONLY);
            dup2(fd, STDIN_FILENO);
            close(fd);
        });
    } else {
        args.push_back(c.via == Via::DashFromPipe ? "-" : "/dev/stdin");
        o = runToolPiped(args, data);
    }
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, expected.out);
    EXPECT_EQ(o.err.rfind("ZentrovaTakagi: n " + std::to_string(n) + "  ", 0), 0u) << o.err;
}

const InputCase kInputCases[] = {
    {"dashFromAPipe", Via::DashFromPipe, 0, "", {}},
    {"dashFromAFile", Via::DashFromFile, 0, "in.mtx", {}},
    {"devStdinFromAPipe", Via::DevStdinFromPipe, 0, "", {}},
    {"namedFifo", Via::Fifo, 0, "in.mtx", {}},
    {"gzipFile", Via::Path, 1, "in.mtx.gz", {}},
    {"gzipWithoutItsSuffix", Via::Path, 1, "in.mtx", {}},
    {"gzipOfTwoMembers", Via::Path, 2, "in.mtx.gz", {}},
    {"gzipOnAPipe", Via::DashFromPipe, 1, "", {}},
    {"gzipThroughAFifo", Via::Fifo, 1, "in.mtx.gz", {}},
    {"largestFromAPipe", Via::DashFromPipe, 0, "", {"-k", "3"}},
    {"largestGzipFile", Via::Path, 1, "in.mtx.gz", {"-k", "3"}},
    {"samplesFromAPipe", Via::DashFromPipe, 0, "", {"-k", "2", "--hankel"}},
    {"samplesGzipOnAPipe", Via::DashFromPipe, 1, "", {"-k", "2", "--hankel"}},
    {"samplesThroughAFifo", Via::Fifo, 0, "c.txt", {"-k", "2", "--hankel"}},
};

INSTANTIATE_TEST_SUITE_P(Ways, ToolInputs, ::testing::ValuesIn(kInputCases), names::ByName());

// Damaged gzip streams and faults inside one: exit 1, one message naming
// the file (or the standard input) and the line reached, nothing written.
struct BadStream {
    const char *name;
    std::string (*make)();
    bool piped;        // on the standard input
    const char *says;  // after "FILE:LINE: "
};

void PrintTo(const BadStream &c, std::ostream *os) { *os << c.name; }

std::string gzippedMatrix() { return gzipped(marketText(testMatrix(false), true, false, true)); }

const BadStream kBadStreams[] = {
    {"truncated",
     [] {
         const std::string z = gzippedMatrix();
         return z.substr(0, z.size() / 2);
     },
     false, "the gzip stream is truncated"},
    {"truncatedOnAPipe",
     [] {
         const std::string z = gzippedMatrix();
         return z.substr(0, z.size() - 4);
     },
     true, "the gzip stream is truncated"},
    {"headerOnly", [] { return gzippedMatrix().substr(0, 10); }, false,
     "the gzip stream is truncated"},
    {"corruptData",
     [] {
         std::string z = gzippedMatrix();
         for (size_t k = 12; k < 40; ++k)
             z[k] = static_cast<char>(z[k] ^ 0x5a);
         return z;
     },
     false, "the gzip stream is corrupt"},
    {"checksumWrong",
     [] {
         std::string z = gzippedMatrix();
         z[z.size() - 6] = static_cast<char>(z[z.size() - 6] ^ 1);
         return z;
     },
     false, "the gzip stream is corrupt: incorrect data check"},
    {"followedByText", [] { return gzippedMatrix() + "trailing words\n"; }, true,
     "followed by data that is not gzip"},
    {"matrixFaultInside",
     [] { return gzipped("%%MatrixMarket matrix array real general\n2 3\n1\n2\n3\n4\n5\n6\n"); },
     false, "not square"},
};

class ToolBadStreams : public ToolTest, public ::testing::WithParamInterface<BadStream> {};

TEST_P(ToolBadStreams, NamedWithTheLineAndNothingWritten)
{
    const BadStream &c = GetParam();
    const std::string data = c.make();
    const std::string in = path("in.mtx.gz");
    const std::vector<std::string> outs = {"-o", path("s.txt"), "--vectors", path("w.mtx")};
    std::vector<std::string> args = outs;
    apptest::Outcome o;
    if (c.piped) {
        args.push_back("-");
        o = runToolPiped(args, data);
    } else {
        std::ofstream(in, std::ios::binary) << data;
        args.push_back(in);
        o = runTool(args);
    }
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    const std::string name = c.piped ? "standard input" : in;
    ASSERT_EQ(o.err.rfind(name + ":", 0), 0u) << o.err;
    EXPECT_GT(std::atoi(o.err.c_str() + name.size() + 1), 0) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(files(),
              c.piped ? std::vector<std::string>{} : std::vector<std::string>{"in.mtx.gz"});
}

INSTANTIATE_TEST_SUITE_P(Streams, ToolBadStreams, ::testing::ValuesIn(kBadStreams),
                         names::ByName());

// A line of 50 MB in a file of samples: refused as a line too long, with
// the file and the line, at the bound (not read whole).
TEST_F(ToolTest, OverLongSampleLineNamedAsSuch)
{
    {
        std::ofstream out(path("c.txt"), std::ios::binary);
        out << "1 0\n2 0\n" << std::string(size_t(50) << 20, '3') << "\n4\n5\n";
    }
    const apptest::Outcome o = runTool({"-k", "1", "--hankel", "-o", path("s.txt"), path("c.txt")});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, path("c.txt") + ":3: the line is longer than 1048576 bytes: not a file of "
                                     "samples\n");
    EXPECT_EQ(files(), std::vector<std::string>{"c.txt"});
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
    {"outputEmpty", {"-o", "", "@"}},
    {"vectorsEmpty", {"--vectors", "", "@"}},
    {"tridiagonalEmpty", {"--tridiagonal", "", "@"}},
    {"inputEmpty", {""}},
    {"sameOutputTwice", {"-o", "@out", "--tridiagonal", "@out", "@"}},
    {"twoOutputsToStandardOutput", {"--vectors", "-", "@"}},
    {"bothOutputsDash", {"-o", "-", "--tridiagonal", "-", "@"}},
    {"seedTrailingComma", {"--seed", "1,2,3,5,", "@"}},
    {"seedLeadingComma", {"--seed", ",1,2,3,5", "@"}},
    {"seedEmptyField", {"--seed", "1,,3,5", "@"}},
    {"seedFiveParts", {"--seed", "1,2,3,5,7", "@"}},
    {"seedNotANumber", {"--seed", "1,2,x,5", "@"}},
    {"seedFieldSigned", {"--seed", "1,+2,3,5", "@"}},
    {"seedFieldSpaced", {"--seed", "1, 2,3,5", "@"}},
    {"seedEmpty", {"--seed", "", "@"}},
    {"seedIntegerNegative", {"--seed", "-1", "@"}},
    {"seedIntegerTooLarge", {"--seed", "140737488355328", "@"}},
    {"seedIntegerFarTooLarge", {"--seed", "99999999999999999999999", "@"}},
    {"seedIntegerNotANumber", {"--seed", "12ab", "@"}},
    {"seedIntegerFraction", {"--seed", "1.5", "@"}},
    {"largestZero", {"-k", "0", "@"}},
    {"largestNotANumber", {"-k", "ten", "@"}},
    {"largestMissing", {"@", "-k"}},
    {"largestWithMethod", {"-k", "2", "--method", "lanczos", "@"}},
    {"largestWithPolicy", {"-k", "2", "--policy", "full", "@"}},
    {"largestWithThreads", {"-k", "2", "--threads", "1", "@"}},
    {"hankelWithSymmetrize", {"-k", "2", "--hankel", "--symmetrize", "@"}},
    {"largestWithTridiagonal", {"-k", "2", "--tridiagonal", "@out", "@"}},
    {"largestWithFourNumberSeed", {"-k", "2", "--seed", "1,2,3,5", "@"}},
    {"hankelWithoutLargest", {"--hankel", "@"}},
    {"orderWithoutHankel", {"-k", "2", "--order", "3", "@"}},
    {"orderOne", {"-k", "1", "--hankel", "--order", "1", "@"}},
    {"tolWithoutLargest", {"--tol", "1e-6", "@"}},
    {"tolOne", {"-k", "2", "--tol", "1", "@"}},
    {"tolZero", {"-k", "2", "--tol", "0", "@"}},
    {"tolNotANumber", {"-k", "2", "--tol", "small", "@"}},
};

class ToolUsage : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ToolUsage, ExitTwoWithAPointerToHelp)
{
    const std::string in = write("a.mtx", marketText(testMatrix(true), false, true, true));
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args)
        if (a == "@" || a == "@out")
            a = a == "@" ? in : path("out.txt");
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
         {"-o FILE", "--vectors FILE", "--tridiagonal FILE", "--method METHOD", "-p P", "--seed N",
          "--seed A,B,C,D", "--policy POLICY", "--kernels KERNELS", "--threads K", "--symmetrize",
          "--check", "-h, --help", "-k K", "--tol TOL", "--hankel", "--order N"})
        EXPECT_NE(o.out.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_EQ(o.err, "");
}

}  // namespace
