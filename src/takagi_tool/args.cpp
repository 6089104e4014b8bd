/* The command line of ZentrovaTakagi (args.h). */
#include "takagi_tool/args.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace zentrova {

const char *const kUsage =
    "usage: ZentrovaTakagi [options] FILE\n"
    "\n"
    "Takagi factorization A = W diag(sigma) W^T of the complex symmetric matrix\n"
    "in the Matrix Market file FILE (array or coordinate; real or complex;\n"
    "symmetric, or general when the matrix is symmetric). Writes the singular\n"
    "values sigma, descending, one per line.\n"
    "\n"
    "options:\n"
    "  -o FILE              the singular values to FILE instead of standard output\n"
    "  --vectors FILE       also W, as a Matrix Market array complex general file\n"
    "  --tridiagonal FILE   also the tridiagonal T of A = U T U^T, as a Matrix\n"
    "                       Market coordinate complex symmetric file\n"
    "  -p P                 block size of the reduction: P > 0 dividing the order,\n"
    "                       or 0 (default) for the library's choice\n"
    "  --seed A,B,C,D       seed of the reduction's random terms (each 0..4095,\n"
    "                       D odd); default: from the clock\n"
    "  --policy POLICY      partial (default): W semi-orthogonal, faster;\n"
    "                       full: W unitary to working precision\n"
    "  --kernels KERNELS    blocked (default): the reduction's orthogonalizations\n"
    "                       gathered into matrix-matrix products; unblocked: one\n"
    "                       block or vector at a time (the same results to rounding)\n"
    "  --threads K          at most K > 0 threads for a threaded BLAS library, or\n"
    "                       0 (default) for the library's own setting\n"
    "  --check              also compute W and report on the summary line\n"
    "                       max|W^H W - I|/(n eps) and |A - W S W^T|_F/(n |A|_F eps)\n"
    "  -h, --help           this text\n"
    "\n"
    "On a terminal, standard error shows a progress line (stage and per cent)\n"
    "while the computation runs; the summary line follows it at the end.\n"
    "\n"
    "Output files are written whole or not at all. Exit status: 0 success,\n"
    "1 a fault in the file or the computation, 2 a usage error.\n";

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

bool parseSeed(const std::string &s, ZcstrdOptions *o)
{
    std::istringstream in(s);
    std::string part;
    int k = 0;
    while (std::getline(in, part, ',')) {
        if (k == 4 || !toInt(part, &o->seed[k]) || o->seed[k] < 0 || o->seed[k] > 4095)
            return false;
        ++k;
    }
    o->useSeed = 1;
    return k == 4 && o->seed[3] % 2 == 1;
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
            *error = "--seed needs four integers 0..4095, the last odd, as A,B,C,D";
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
    return a == "--seed" || a == "--policy" || a == "--kernels" || a == "--threads";
}

}  // namespace

bool parseToolArgs(int argc, char **argv, ToolArgs *args, std::string *error)
{
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-h" || a == "--help") {
            args->help = true;
            return true;
        }
        if (a == "--check") {
            args->check = true;
            continue;
        }
        const bool takesValue = a == "-o" || a == "--vectors" || a == "--tridiagonal" ||
                                a == "-p" || isReductionOption(a);
        if (takesValue && k + 1 >= argc) {
            *error = "option " + a + " needs a value";
            return false;
        }
        const std::string v = takesValue ? argv[++k] : "";
        if (a == "-o")
            args->valuesOut = v;
        else if (a == "--vectors")
            args->vectorsOut = v;
        else if (a == "--tridiagonal")
            args->tridiagOut = v;
        else if (a == "-p") {
            if (!toInt(v, &args->p) || args->p < 0) {
                *error = "-p needs a nonnegative integer, not '" + v + "'";
                return false;
            }
        } else if (isReductionOption(a)) {
            if (!parseReductionOption(a, v, &args->options, error))
                return false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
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
    return true;
}

}  // namespace zentrova
