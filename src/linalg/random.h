/* Random test data from LAPACK's generators ZLARNV/DLARNV, driven by one
 * module-level seed. Distribution code 2: real numbers uniform on (-1, 1);
 * complex numbers with independent uniform (-1, 1) parts. The sequence depends
 * only on the seed and on the order and lengths of the draws. */
#ifndef ZENTROVA_RANDOM_H
#define ZENTROVA_RANDOM_H

#include "linalg/records.h"

namespace zentrova {

void randSeed(); /* seed from the calendar clock */

/* Sets a chosen seed; each element in 0..4095 and seed[3] odd, as LAPACK
 * requires. Returns 0, or 1 (seed unchanged) for an invalid one. For tests
 * and benchmarks that must repeat a draw. */
int randSetSeed(const int seed[4]);
void randGetSeed(int seed[4]);
/* Puts back a state read with randGetSeed, as it was (also the all-zero
 * state of a generator never seeded). */
void randRestoreSeed(const int seed[4]);

void randComplexMat(ZMatrix *M);
/* The same draw from a seed the caller holds (and which it advances), so
 * that a draw outside the system's one sequence leaves that sequence as it
 * is. */
void randComplexMatSeeded(int seed[4], ZMatrix *M);
void randSymComplexMat(int n, Complex *A);
int randOrthComplexMat(int m, int n, Complex *Q); /* 0, or 1 after an allocation failure */
void randComplexVec(ZVector *v);
Complex randComplex();

}  // namespace zentrova

#endif
