/* One run of the benchmark `Zentrova n p`, strictly in sequence:
 *
 *   1. check the arguments and that the machine has the memory for the
 *      run; build the test problem (A, S, Q, P, a, b);
 *   2. time zcstrd alone with clock(); print the time and the two measures
 *      of U = Q P; release everything but A;
 *   3. time the LAPACK bidiagonalization of the same A alone; print the
 *      time, the comparison of the two times when the longer one exceeds a
 *      second, and the baseline's three measures; release the rest.
 *
 * Everything goes to standard output. The exit status is 0 after a complete
 * run and 1 after any stop (bad arguments, too little memory, a set-up
 * failure, a nonzero INFO from zcstrd, a failed baseline run); a failed
 * accuracy check prints its message and the run goes on. */
#ifndef ZENTROVA_APP_RUN_H
#define ZENTROVA_APP_RUN_H

namespace zentrova {

/* The program: returns its exit status. */
int zentrovaMain(int argc, char **argv);

/* Prints the comparison line for the two run times in seconds, when the
 * longer of them exceeds one second: the Block Lanczos time as a percentage
 * of the longer time (100.0 when Block Lanczos was not faster). */
void printComparison(float tLanczos, float tBaseline);

}  // namespace zentrova

#endif
