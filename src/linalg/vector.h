/* Vector kernels over ZVector/DVector records and complex scalar kernels.
 * None allocates or keeps state. Flags as in matrix.h: transx "T"/"H",
 * sign "+"/"-", op "N"/"C" (conjugates the second factor). The update kernels
 * add into their last operand; callers pass that same vector as the middle
 * operand, which is not read.
 *
 * Results: vmult, vplus, vplusd, zmult and zmultd return 1 (after printing
 * why) for a wrong flag; vemult and vemultd return 1 for an empty count and
 * write nothing (an op other than "N" or "C" also writes nothing, but
 * returns 0); dvplus always returns 0. Otherwise 0. */
#ifndef ZENTROVA_VECTOR_H
#define ZENTROVA_VECTOR_H

#include "linalg/records.h"

namespace zentrova {

int vmult(const ZVector *x, const char *transx, const ZVector *y, Complex *result);
int vplus(const char *sign, const Complex *alpha, const ZVector *x, const ZVector *y, ZVector *z);
int vplusd(const char *sign, double alpha, const ZVector *x, const ZVector *y, ZVector *z);
int dvplus(const DVector *x, const DVector *y, DVector *z);
void vscale(double s, const ZVector *x, ZVector *y);
double vnorm(const ZVector *x);
void vconj(const ZVector *x, ZVector *y);

int vemult(const ZVector *x, const ZVector *y, const char *op, const ZVector *w, ZVector *z);
int vemultd(double s, const DVector *d, const ZVector *y, const char *op, const ZVector *w,
            ZVector *z);

int zmult(const char *sign, const Complex *a, const Complex *b, const char *op, const Complex *c,
          Complex *out);
int zmultd(const char *sign, double x, const Complex *b, const char *op, const Complex *c,
           Complex *out);
void zdivd(const Complex *z, double d, Complex *out);
Complex *zconj(Complex *out, double re, double im);

}  // namespace zentrova

#endif
