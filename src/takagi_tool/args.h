/* The command line of ZentrovaTakagi:
 *
 *     ZentrovaTakagi [options] FILE
 *
 * FILE is a Matrix Market file of a complex symmetric matrix A; the tool
 * writes the singular values of its Takagi factorization A = W Sigma W^T,
 * one per line, and on request W and the tridiagonal form of the reduction.
 * kUsage is the text of --help. */
#ifndef ZENTROVA_TAKAGI_TOOL_ARGS_H
#define ZENTROVA_TAKAGI_TOOL_ARGS_H

#include <string>

#include <zentrova/zcstrd.h>

namespace zentrova {

extern const char *const kUsage;

struct ToolArgs {
    std::string input;       /* the matrix file */
    std::string valuesOut;   /* -o: the singular values; empty: standard output */
    std::string vectorsOut;  /* --vectors: W; empty: not computed */
    std::string tridiagOut;  /* --tridiagonal: T; empty: not written */
    int p = 0;               /* -p: block size; 0: the routine's default */
    ZcstrdOptions options{}; /* --seed, --policy, --kernels, --threads */
    bool check = false;      /* --check: compute W and its accuracy figures */
    bool help = false;       /* --help: print kUsage and stop */
};

/* Parses argv[1 ..]. Returns true, or false with a message in *error (a
 * usage error). */
bool parseToolArgs(int argc, char **argv, ToolArgs *args, std::string *error);

}  // namespace zentrova

#endif
