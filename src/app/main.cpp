/* Zentrova n p: times zcstrd on a random complex symmetric matrix of order n
 * with block size p, measures its accuracy, and compares it with LAPACK's
 * bidiagonalization of the same matrix. See app/run.h. */
#include "app/run.h"

int main(int argc, char **argv) { return zentrova::zentrovaMain(argc, argv); }
