/* The command line of ZentrovaTakagi (args.h). */
#include "takagi_tool/args.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zentrova {

const char *const kUsage =
    "usage: ZentrovaTakagi [options] FILE\n"
    "       ZentrovaTakagi -k K [-p P] [--tol TOL] [--seed N] [-o FILE] [--vectors FILE]\n"
    "                      [--check] [--hankel [--order N]] FILE\n"
    "\n"
    "Takagi factorization A = W diag(sigma) W^T of the complex symmetric matrix\n"
    "in the Matrix Market file FILE (array or coordinate; real, integer, complex,\n"
    "or pattern with coordinate; symmetric, or general when the matrix is\n"
    "symmetric). Writes the singular values sigma, descending, one per line.\n"
    "\n"
    "options:\n"
    "  -o FILE              the singular values to FILE instead of standard output\n"
    "  --vectors FILE       also W, as a Matrix Market array complex general file\n"
    "  --tridiagonal FILE   also the tridiagonal T of A = U T U^T, as a Matrix\n"
    "                       Market coordinate complex symmetric file\n"
    "  --method METHOD      the reduction A = U T U^T: householder (default), the\n"
    "                       Householder congruence, deterministic, U unitary to\n"
    "                       working precision; or lanczos, the block Lanczos\n"
    "                       reduction, which the options -p to --kernels below\n"
    "                       tune (the Householder method needs none of them)\n"
    "  -p P                 block size of the reduction: P > 0 dividing the order,\n"
    "                       or 0 (default) for the library's choice\n"
    "  --seed N             seed of the reduction's random terms, 0 <= N < 2^47:\n"
    "                       the Python module's seed=N, giving the same results;\n"
    "                       it stands for A,B,C,D = bits 46-35, 34-23, 22-11 of N\n"
    "                       and 2 (bits 10-0) + 1\n"
    "  --seed A,B,C,D       the same seed as four integers 0..4095, D odd;\n"
    "                       default: from the clock\n"
    "  --policy POLICY      full: W unitary to working precision (the default with\n"
    "                       --vectors or --check); partial: W semi-orthogonal only\n"
    "                       (max|W^H W - I| up to about 1e-8), faster (the default\n"
    "                       for the values alone, which it gives as accurately)\n"
    "  --kernels KERNELS    blocked (default): the reduction's orthogonalizations\n"
    "                       gathered into matrix-matrix products; unblocked: one\n"
    "                       block or vector at a time (the same results to rounding)\n"
    "  --threads K          at most K > 0 threads for a threaded BLAS library, or\n"
    "                       0 (default) for the library's own setting\n"
    "  --symmetrize         factor (A + A^T)/2: for a matrix that is symmetric only\n"
    "                       to rounding, such as one computed in floating point;\n"
    "                       without it A must satisfy max|A(i,j) - A(j,i)| <=\n"
    "                       2 n eps max|A(i,j)| (|z| = max(|Re z|, |Im z|),\n"
    "                       eps = 2^-53); the summary line then gives the\n"
    "                       asymmetry removed; a Hermitian matrix (A = A^H) is\n"
    "                       refused as such: it wants an eigendecomposition, and\n"
    "                       its symmetric part is only its real part\n"
    "  --check              also compute W and report on the summary line its\n"
    "                       unitarity, max|W^H W - I| in units of n eps, and the\n"
    "                       residual |A - W S W^T|_F in units of n eps |A|_F; a\n"
    "                       good result has both O(1), below 30\n"
    "  -h, --help           this text\n"
    "  --version            the line \"ZentrovaTakagi VERSION\", the library's version\n"
    "\n"
    "The K largest pairs (-k K, 1 <= K < n): A conj(w_j) = sigma_j w_j for the\n"
    "K largest sigma_j, by a restarted block Lanczos iteration on products with\n"
    "A alone; a coordinate file is kept sparse (a symmetric file as its stored\n"
    "triangle, a general one as both triangles, checked symmetric within 2 n eps\n"
    "max|A(i,j)|), an array file is read dense and kept as its nonzero entries.\n"
    "Writes the K values, descending, one per line; --vectors the n x K matrix\n"
    "of their vectors as a Matrix Market array complex general file.\n"
    "  -k K                 the K largest pairs only\n"
    "  -p P                 with -k: the block size, 1 <= P <= n - K (default 1);\n"
    "                       P at least the multiplicity of a repeated value finds\n"
    "                       its whole space\n"
    "  --tol TOL            with -k: the residual |A conj(w_j) - sigma_j w_j| of\n"
    "                       every pair at most TOL sigma_1, 0 < TOL < 1 (default\n"
    "                       2^-26.5, about 1.05e-8)\n"
    "  --seed N             with -k: the seed of the start block, 0 <= N < 2^47\n"
    "                       (default 0: every run the same)\n"
    "  --check              with -k: report the largest residual in units of\n"
    "                       sigma_1 and max|W^H W - I| on the summary line\n"
    "  --hankel             with -k: FILE holds the samples c(0), c(1), ... of the\n"
    "                       Hankel matrix H(i,j) = c(i+j), one complex number a\n"
    "                       line, 're im' or 're' alone (real), comment lines\n"
    "                       (beginning with %) and blank lines skipped; H is never\n"
    "                       formed (its products are FFTs)\n"
    "  --order N            with --hankel: the order of H, N >= 2, from the first\n"
    "                       2N - 1 samples (default: (samples + 1) / 2)\n"
    "  --symmetrize         with -k: the pairs of (A + A^T)/2, as without -k (not\n"
    "                       with --hankel)\n"
    "The reduction's options (--method, --policy, --kernels, --threads) and\n"
    "--tridiagonal do not apply with -k.\n"
    "\n"
    "On a terminal, standard error shows a progress line (stage and per cent)\n"
    "while the computation runs; the summary line follows it at the end.\n"
    "\n"
    "An output FILE of - is the standard output. The outputs are checked before\n"
    "the computation (their directories exist and are writable) and written as a\n"
    "set: a regular file (or a new one) through a temporary file beside it,\n"
    "named .FILE.zentrova-tmp-XXXXXX, all renamed over their targets only once\n"
    "every one is complete, an existing file keeping its mode; a symbolic link\n"
    "is followed and what it names is replaced; a FIFO or a device is written\n"
    "in place. A failure or an interruption removes the temporaries; only a\n"
    "process killed outright (SIGKILL) can leave one, under that name.\n"
    "FILE is read once as a stream: - is the standard input; a pipe, a FIFO\n"
    "(whose open waits for a writer) or a device is read as a regular file is;\n"
    "a gzip-compressed FILE (A.mtx.gz) is known by its first bytes, whatever\n"
    "its name, and inflated as it is read.\n"
    "\n"
    "Exit status: 0 success, 1 a fault in a file or the computation, 2 a usage\n"
    "error.\n";

namespace {

bool toInt(const std::string &s, int *x)
{
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *x = static_cast<int>(v);
    return true;
}

/* A whole token of decimal digits (no sign, no spaces) as a value in
 * [0, most]. */
bool toDigits(const std::string &s, long long most, long long *x)
{
    if (s.empty() || s.size() > 18)
        return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = 10 * v + (c - '0');
    }
    *x = v;
    return v <= most;
}

/* --seed N or --seed A,B,C,D; every field digits only, none empty. */
bool parseSeed(const std::string &s, ZcstrdOptions *o)
{
    const long long seedLimit = 4095;
    int seed[4] = {};
    if (s.find(',') == std::string::npos) {
        long long n = 0;
        if (!toDigits(s, (1LL << kSeedBits) - 1, &n))
            return false;
        seedFromInteger(n, seed);
    } else {
        size_t from = 0;
        for (int k = 0; k < 4; ++k) {
            const size_t comma = k < 3 ? s.find(',', from) : s.size();
            long long v = 0;
            if (comma == std::string::npos ||
                !toDigits(s.substr(from, comma - from), seedLimit, &v))
                return false;
            seed[k] = static_cast<int>(v);
            from = comma + 1;
        }
        /* The fourth field runs to the end of the string, so a fifth field
         * or a trailing comma makes it no number. */
        if (seed[3] % 2 != 1)
            return false;
    }
    o->useSeed = 1;
    for (int k = 0; k < 4; ++k)
        o->seed[k] = seed[k];
    return true;
}

/* One of two named values of an option. */
struct Choice {
    const char *name;
    int value;
};

/* *x := the value named v; false when v names neither. */
bool parseChoice(const std::string &v, Choice first, Choice second, int *x)
{
    if (v != first.name && v != second.name)
        return false;
    *x = v == first.name ? first.value : second.value;
    return true;
}

/* The options that set a field of the reduction's options from a word or a
 * count; false with a message in *error for a bad value. */
bool parseReductionOption(const std::string &a, const std::string &v, ZcstrdOptions *o,
                          std::string *error)
{
    bool ok = true;
    if (a == "--seed") {
        ok = parseSeed(v, o);
        if (!ok)
            *error = "--seed needs one integer 0 <= N < 2^47, or four integers 0..4095, "
                     "the last odd, as A,B,C,D; not '" +
                     v + "'";
    } else if (a == "--method") {
        ok = parseChoice(v, {"householder", ZCSTKF_HOUSEHOLDER}, {"lanczos", ZCSTKF_LANCZOS},
                         &o->method);
        if (!ok)
            *error = "--method is householder or lanczos, not '" + v + "'";
    } else if (a == "--policy") {
        ok = parseChoice(v, {"partial", ZCSTRD_PARTIAL}, {"full", ZCSTRD_FULL}, &o->policy);
        if (!ok)
            *error = "--policy is partial or full, not '" + v + "'";
    } else if (a == "--kernels") {
        ok = parseChoice(v, {"blocked", ZCSTRD_BLOCKED}, {"unblocked", ZCSTRD_UNBLOCKED},
                         &o->kernels);
        if (!ok)
            *error = "--kernels is blocked or unblocked, not '" + v + "'";
    } else {
        ok = toInt(v, &o->threads) && o->threads >= 0;
        if (!ok)
            *error = "--threads needs a nonnegative integer, not '" + v + "'";
    }
    return ok;
}

bool isReductionOption(const std::string &a)
{
    return a == "--seed" || a == "--method" || a == "--policy" || a == "--kernels" ||
           a == "--threads";
}

}  // namespace

void seedFromInteger(long long n, int seed[4])
{
    seed[0] = static_cast<int>((n >> 35) & 4095);
    seed[1] = static_cast<int>((n >> 23) & 4095);
    seed[2] = static_cast<int>((n >> 11) & 4095);
    seed[3] = static_cast<int>(((n & 2047) << 1) | 1);
}

bool wantsVectors(const ToolArgs &args) { return !args.vectorsOut.empty() || args.check; }

namespace {

/* A whole token as a finite double. */
bool toReal(const std::string &s, double *x)
{
    errno = 0;
    char *end = nullptr;
    *x = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' && errno == 0 && std::isfinite(*x);
}

/* The options of -k: -k, --order, --tol; false with a message in *error. */
bool parseLargestOption(const std::string &a, const std::string &v, ToolArgs *args,
                        std::string *error)
{
    if (a == "-k") {
        if (toInt(v, &args->k) && args->k >= 1)
            return true;
        *error = "-k needs a positive integer, not '" + v + "'";
    } else if (a == "--order") {
        if (toInt(v, &args->order) && args->order >= 2)
            return true;
        *error = "--order needs an integer N >= 2, not '" + v + "'";
    } else {
        if (toReal(v, &args->tol) && args->tol > 0.0 && args->tol < 1.0)
            return true;
        *error = "--tol needs a number 0 < TOL < 1, not '" + v + "'";
    }
    return false;
}

/* What -k and --hankel exclude and need; false with a message. `dense` is
 * the first option given that applies to the whole factorization only. */
bool checkLargest(const ToolArgs &args, const std::string &dense, bool seedFourNumbers,
                  std::string *error)
{
    if (args.k == 0) {
        const char *needs = args.hankel       ? "--hankel"
                            : args.order != 0 ? "--order"
                            : args.tol != 0.0 ? "--tol"
                                              : nullptr;
        if (needs != nullptr) {
            *error = std::string(needs) + " needs -k K";
            return false;
        }
        return true;
    }
    if (args.order != 0 && !args.hankel) {
        *error = "--order applies to --hankel only";
        return false;
    }
    /* A Hankel matrix is symmetric by its construction. */
    if (args.symmetrize && args.hankel) {
        *error = "--symmetrize does not apply with --hankel (a Hankel matrix is symmetric)";
        return false;
    }
    if (!dense.empty()) {
        *error = dense + " does not apply with -k";
        return false;
    }
    if (seedFourNumbers) {
        *error = "with -k, --seed takes one integer N, 0 <= N < 2^47";
        return false;
    }
    return true;
}

}  // namespace

bool parseToolArgs(int argc, char **argv, ToolArgs *args, std::string *error)
{
    bool policyGiven = false, seedFourNumbers = false;
    std::string dense; /* the first option that does not apply with -k */
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-h" || a == "--help") {
            args->help = true;
            return true;
        }
        if (a == "--version") {
            args->version = true;
            return true;
        }
        if (a == "--check" || a == "--symmetrize" || a == "--hankel") {
            (a == "--check"    ? args->check
             : a == "--hankel" ? args->hankel
                               : args->symmetrize) = true;
            continue;
        }
        const bool isPath = a == "-o" || a == "--vectors" || a == "--tridiagonal";
        const bool isLargest = a == "-k" || a == "--order" || a == "--tol";
        const bool takesValue = isPath || isLargest || a == "-p" || isReductionOption(a);
        if (takesValue && k + 1 >= argc) {
            *error = "option " + a + " needs a value";
            return false;
        }
        const std::string v = takesValue ? argv[++k] : "";
        if (isPath && v.empty()) {
            *error = "option " + a + " needs a file name, not an empty one";
            return false;
        }
        if (a == "-o")
            args->valuesOut = v;
        else if (a == "--vectors")
            args->vectorsOut = v;
        else if (a == "--tridiagonal")
            args->tridiagOut = v;
        else if (isLargest) {
            if (!parseLargestOption(a, v, args, error))
                return false;
        } else if (a == "-p") {
            if (!toInt(v, &args->p) || args->p < 0) {
                *error = "-p needs a nonnegative integer, not '" + v + "'";
                return false;
            }
        } else if (isReductionOption(a)) {
            if (!parseReductionOption(a, v, &args->options, error))
                return false;
            policyGiven = policyGiven || a == "--policy";
            if (a == "--seed") {
                seedFourNumbers = v.find(',') != std::string::npos;
                if (!seedFourNumbers)
                    args->seedInteger = std::strtoll(v.c_str(), nullptr, 10);
            } else if (dense.empty()) {
                dense = a;
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return false;
        } else if (a.empty()) {
            *error = "the matrix file name is empty";
            return false;
        } else if (!args->input.empty()) {
            *error = "one matrix file only (" + args->input + " and " + a + ")";
            return false;
        } else {
            args->input = a;
        }
    }
    if (args->input.empty()) {
        *error = "no matrix file given";
        return false;
    }
    if (!args->tridiagOut.empty() && dense.empty())
        dense = "--tridiagonal";
    if (!checkLargest(*args, dense, seedFourNumbers, error))
        return false;
    /* Two outputs to one file would leave only the one renamed last, and
     * two to the standard output ("-", where the values go without -o)
     * would run into each other. */
    const std::string outs[] = {args->valuesOut.empty() ? "-" : args->valuesOut, args->vectorsOut,
                                args->tridiagOut};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (!outs[i].empty() && outs[i] == outs[j]) {
                *error = outs[i] == "-" ? "two outputs to the standard output"
                                        : "two outputs to the same file " + outs[i];
                return false;
            }
    if (!policyGiven)
        args->options.policy = wantsVectors(*args) ? ZCSTRD_FULL : ZCSTRD_PARTIAL;
    return true;
}

}  // namespace zentrova
