/* The row layout of the distributed reduction and its kernels.
 *
 * Both stages keep their bases (Q, then the Lanczos vectors) with the rows
 * split into contiguous pieces, one per process in rank order: process r
 * holds rows r*rb .. r*rb + m - 1, rb = ceil(n / size), all columns, column
 * major with leading dimension ld = max(1, m). Inner products of the basis
 * with a vector or block are local products summed over the processes in
 * one reduction; updates with the summed coefficients are local. */
#ifndef ZENTROVA_PZCSTRD_ROWS_H
#define ZENTROVA_PZCSTRD_ROWS_H

#include <zentrova/complex.h>

#include "pzcstrd/comm.h"

namespace zentrova {

struct Rows {
    Comm *comm = nullptr;
    int n = 0;     /* global rows */
    int rb = 0;    /* rows per process, ceil(n / size) */
    int first = 0; /* first global row of this process (0-based) */
    int m = 0;     /* rows of this process */
    int ld = 1;    /* max(1, m) */
};

Rows rowsOf(Comm *comm, int n);
/* Rows of process r, and where they start. */
int rowsCount(const Rows &L, int r);

/* C (k x w, leading dimension k) = V^H W summed over the processes, V of k
 * and W of w local columns. */
void rowsGram(const Rows &L, const Complex *V, int k, const Complex *W, int w, Complex *C);
/* W -= V C (local). */
void rowsSubtract(const Rows &L, const Complex *V, int k, const Complex *C, int w, Complex *W);
/* The same pair for a wide V, with the coefficients as their adjoint:
 * D (w x k, leading dimension w) = W^H V summed, then W -= V D^H. The BLAS
 * runs these shapes faster when V has many more columns than W. */
void rowsGramAdjoint(const Rows &L, const Complex *V, int k, const Complex *W, int w, Complex *D);
void rowsSubtractAdjoint(const Rows &L, const Complex *V, int k, const Complex *D, int w,
                         Complex *W);
/* ||v||_2 of a distributed vector (the same on every process). */
double rowsNorm(const Rows &L, const Complex *v);
/* v *= s (local). */
void rowsScale(const Rows &L, double s, Complex *v);
}  // namespace zentrova

#endif
