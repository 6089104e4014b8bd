/* Zentrova n p: times zcstrd on a random complex symmetric matrix of order n
 * with block size p, measures its accuracy, and compares it with LAPACK's
 * bidiagonalization of the same matrix. See app/run.h. `Zentrova --version`
 * prints the version. */
#include "app/args.h"
#include "app/run.h"

int main(int argc, char **argv)
{
    if (zentrova::versionRequested(argc, argv, "Zentrova"))
        return 0;
    return zentrova::zentrovaMain(argc, argv);
}
