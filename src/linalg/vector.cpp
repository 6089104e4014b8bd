/* Vector kernels over ZVector/DVector records, element-wise products and
 * complex scalar operations. Nothing here allocates or keeps state: these run
 * inside every Lanczos step. */
#include "linalg/vector.h"

#include <cstdio>

#include "linalg/lapack.h"

namespace zentrova {

namespace {

const lapack_int kInc1 = 1;
const lapack_int kOneCol = 1;
const char *const kAll = ""; /* ZLACPY: copy the whole matrix */

/* sigma = +1 for "+", -1 for "-"; false for any other sign. */
bool signOf(const char *sign, double *sigma)
{
    if (sign[0] == '+') {
        *sigma = 1.0;
        return true;
    }
    if (sign[0] == '-') {
        *sigma = -1.0;
        return true;
    }
    return false;
}

/* op(b) for the scalar kernels; false for an op other than "N" or "C". */
bool opOf(const char *op, const Complex *b, Complex *bop)
{
    if (op[0] == 'N') {
        *bop = *b;
        return true;
    }
    if (op[0] == 'C') {
        *bop = Complex{b->re, -b->im};
        return true;
    }
    return false;
}

}  // namespace

int vmult(const ZVector *x, const char *transx, const ZVector *y, Complex *result)
{
    if (transx[0] == 'T') {
        zdotu(x->len, x->vec, 1, y->vec, 1, result); /* sum x_i y_i */
        return 0;
    }
    if (transx[0] == 'H') {
        zdotc(x->len, x->vec, 1, y->vec, 1, result); /* sum conj(x_i) y_i */
        return 0;
    }
    std::printf("vmult: Wrong parameter for transx.\n");
    return 1;
}

int vplus(const char *sign, const Complex *alpha, const ZVector *x, const ZVector * /*y*/,
          ZVector *z)
{
    double sigma;
    if (!signOf(sign, &sigma)) {
        std::printf("vplus: Wrong sign before vector x.\n");
        return 1;
    }
    const Complex factor = sigma > 0 ? *alpha : Complex{-alpha->re, -alpha->im};
    zaxpy_(&x->len, &factor, x->vec, &kInc1, z->vec, &kInc1);
    return 0;
}

int vplusd(const char *sign, double alpha, const ZVector *x, const ZVector * /*y*/, ZVector *z)
{
    double sigma;
    if (!signOf(sign, &sigma)) {
        std::printf("vplus: Wrong sign before vector x.\n");
        return 1;
    }
    const Complex factor{sigma * alpha, 0.0};
    zaxpy_(&x->len, &factor, x->vec, &kInc1, z->vec, &kInc1);
    return 0;
}

int dvplus(const DVector *x, const DVector * /*y*/, DVector *z)
{
    const double one = 1.0;
    daxpy_(&x->len, &one, x->vec, &kInc1, z->vec, &kInc1);
    return 0;
}

void vscale(double s, const ZVector *x, ZVector *y)
{
    ZLACPY(kAll, &x->len, &kOneCol, x->vec, &x->len, y->vec, &y->len);
    zdscal_(&x->len, &s, y->vec, &kInc1);
}

double vnorm(const ZVector *x)
{
    /* ZLANGE's scaled sum of squares neither overflows nor underflows early. */
    return ZLANGE("F", &x->len, &kOneCol, x->vec, &x->len, nullptr);
}

void vconj(const ZVector *x, ZVector *y)
{
    ZLACPY(kAll, &x->len, &kOneCol, x->vec, &x->len, y->vec, &y->len);
    zlacgv_(&y->len, y->vec, &kInc1);
}

int vemult(const ZVector *x, const ZVector *y, const char *op, const ZVector *w, ZVector *z)
{
    if (x->len <= 0)
        return 1;
    if (op[0] != 'N' && op[0] != 'C')
        return 0;
    const bool conjY = op[0] == 'C';
    for (int i = 0; i < x->len; ++i) {
        const double g = x->vec[i].re, h = x->vec[i].im;
        const double u = y->vec[i].re, v = y->vec[i].im;
        double re = conjY ? u * g + v * h : u * g - v * h;
        if (w != nullptr)
            re += w->vec[i].re;
        z->vec[i].re = re;
        double im = conjY ? u * h - v * g : u * h + v * g;
        if (w != nullptr)
            im += w->vec[i].im;
        z->vec[i].im = im;
    }
    return 0;
}

int vemultd(double s, const DVector *d, const ZVector *y, const char *op, const ZVector *w,
            ZVector *z)
{
    if (d->len <= 0)
        return 1;
    if (op[0] != 'N' && op[0] != 'C')
        return 0;
    const double sgnIm = op[0] == 'C' ? -1.0 : 1.0;
    for (int i = 0; i < d->len; ++i) {
        const double t = s * d->vec[i];
        double re = t * y->vec[i].re;
        double im = sgnIm * (t * y->vec[i].im);
        if (w != nullptr) {
            re += w->vec[i].re;
            im += w->vec[i].im;
        }
        z->vec[i].re = re;
        z->vec[i].im = im;
    }
    return 0;
}

int zmult(const char *sign, const Complex *a, const Complex *b, const char *op, const Complex *c,
          Complex *out)
{
    Complex bp;
    if (!opOf(op, b, &bp)) {
        std::printf("zmult: Wrong operation of b.\n");
        return 1;
    }
    double re, im;
    if (sign[0] == '+') {
        re = bp.re * a->re - bp.im * a->im;
        im = bp.im * a->re + bp.re * a->im;
    } else if (sign[0] == '-') {
        re = (-a->re) * bp.re + bp.im * a->im;
        im = (-a->re) * bp.im - bp.re * a->im;
    } else {
        std::printf("zmult: Wrong sign of a.\n");
        return 1;
    }
    /* out is written last, so it may be a, b or c. */
    *out = c != nullptr ? Complex{re + c->re, im + c->im} : Complex{re, im};
    return 0;
}

int zmultd(const char *sign, double x, const Complex *b, const char *op, const Complex *c,
           Complex *out)
{
    Complex bp;
    if (!opOf(op, b, &bp)) {
        std::printf("zmult: Wrong operation of b.\n");
        return 1;
    }
    double re, im;
    if (sign[0] == '+') {
        re = x * bp.re;
        im = x * bp.im;
    } else if (sign[0] == '-') {
        re = (-x) * bp.re;
        im = (-x) * bp.im;
    } else {
        std::printf("zmult: Wrong sign of a.\n");
        return 1;
    }
    *out = c != nullptr ? Complex{re + c->re, im + c->im} : Complex{re, im};
    return 0;
}

void zdivd(const Complex *z, double d, Complex *out)
{
    out->re = z->re / d;
    out->im = z->im / d;
}

Complex *zconj(Complex *out, double re, double im)
{
    out->re = re;
    out->im = -im;
    return out;
}

}  // namespace zentrova
