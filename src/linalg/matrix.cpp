/* Matrix kernels over ZMatrix records, and the LAPACK workspace.
 *
 * Most kernels translate record fields and one-character flags into one or
 * two LAPACK/BLAS calls. Leading dimensions are always the records' `rows`.
 * The workspace (`mat`, `tau`, `work`) is allocated once per zcstrd call so
 * that the kernels used inside the iterations allocate nothing. */
#include "linalg/matrix.h"

#include <climits>
#include <cstdio>

#include "linalg/lapack.h"
#include "linalg/memory.h"

namespace zentrova {

namespace {

/* The LAPACK workspace for order n and block size p: `mat` (n*p) holds mqr's
 * working copy and mmult's conjugated operand, `tau` (n) and `work` (n) are
 * mqr's Householder scalars and LAPACK work array. */
thread_local Complex *mat = nullptr;
thread_local Complex *tau = nullptr;
thread_local Complex *work = nullptr;

const Complex kOne{1.0, 0.0};
const Complex kZero{0.0, 0.0};
const lapack_int kInc1 = 1;
/* ZLACPY copies the whole matrix for any UPLO other than U or L. */
const char *const kAll = "";

inline size_t ld(const ZMatrix *X) { return static_cast<size_t>(X->rows); }

/* Calls f(pointer, count) over the rows*cols elements of X, contiguous
 * because the leading dimension is `rows`: in one call when the count fits a
 * LAPACK integer, column by column otherwise. */
template <typename F>
void forFlat(Complex *x, lapack_int rows, lapack_int cols, F f)
{
    const long long count = static_cast<long long>(rows) * cols;
    if (count <= INT_MAX) {
        f(x, static_cast<lapack_int>(count));
        return;
    }
    for (lapack_int j = 0; j < cols; ++j)
        f(x + static_cast<size_t>(j) * rows, rows);
}

/* alpha = +1 for "+", -1 for "-". */
bool signAlpha(const char *sign, Complex *alpha)
{
    if (sign[0] == '+') {
        *alpha = Complex{1.0, 0.0};
        return true;
    }
    if (sign[0] == '-') {
        *alpha = Complex{-1.0, 0.0};
        return true;
    }
    std::printf("mmult: Wrong sign before matrix A.\n");
    return false;
}

/* op(X) for ZGEMM: the transpose flag and the shape of op(X). "C" (B only)
 * is ZGEMM's 'N' on a conjugated copy. Returns false for other flags. */
bool mapOp(const char *op, const ZMatrix *X, bool allowConj, char *trans, lapack_int *r,
           lapack_int *c)
{
    switch (op[0]) {
    case 'N':
        *trans = 'N';
        *r = X->rows;
        *c = X->cols;
        return true;
    case 'T':
        *trans = 'T';
        *r = X->cols;
        *c = X->rows;
        return true;
    case 'H':
        *trans = 'C';
        *r = X->cols;
        *c = X->rows;
        return true;
    case 'C':
        if (!allowConj)
            return false;
        *trans = 'N';
        *r = X->rows;
        *c = X->cols;
        return true;
    default: return false;
    }
}

/* The sign and flags of a product, mapped for ZGEMM: op(A) is m x k and
 * op(B) is k x n. */
struct ProductPlan {
    Complex alpha;
    char transa, transb;
    lapack_int m, k, n;
};

/* Fills `plan`; prints the kernel's message and returns false for a bad sign
 * or flag, before anything is computed or copied. */
bool planProduct(const char *sign, const ZMatrix *A, const char *opA, const ZMatrix *B,
                 const char *opB, ProductPlan *plan)
{
    if (!signAlpha(sign, &plan->alpha))
        return false;
    lapack_int kb;
    if (!mapOp(opA, A, false, &plan->transa, &plan->m, &plan->k) ||
        !mapOp(opB, B, true, &plan->transb, &kb, &plan->n)) {
        std::printf("mmult: Wrong operation of a matrix.\n");
        return false;
    }
    return true;
}

/* C = Cin + alpha op(A) op(B), op(B)'s elements at Bop (leading dimension
 * B->rows): the steps after the sign check and the conjugation. */
void gemmInto(const ProductPlan &plan, const ZMatrix *A, const ZMatrix *B, const Complex *Bop,
              const ZMatrix *Cin, ZMatrix *C)
{
    if (Cin != nullptr && Cin->mat != C->mat)
        ZLACPY(kAll, &Cin->rows, &Cin->cols, Cin->mat, &Cin->rows, C->mat, &C->rows);
    const Complex beta = Cin != nullptr ? kOne : kZero;
    const char ta[2] = {plan.transa, 0}, tb[2] = {plan.transb, 0};
    ZGEMM(ta, tb, &plan.m, &plan.n, &plan.k, &plan.alpha, A->mat, &A->rows, Bop, &B->rows, &beta,
          C->mat, &C->rows);
}

}  // namespace

int wrapperInit(int n, int p)
{
    mat = memAllocArray<Complex>(n, p);
    if (mat == nullptr) {
        if (failureMessages())
            std::printf("wrapperInit: Malloc for *mat failed.\n");
        return 1;
    }
    tau = memAllocArray<Complex>(n);
    if (tau == nullptr) {
        if (failureMessages())
            std::printf("wrapperInit: Malloc for *tau failed.\n");
        memFree(mat);
        mat = nullptr;
        return 1;
    }
    work = memAllocArray<Complex>(n);
    if (work == nullptr) {
        memFree(mat);
        memFree(tau);
        mat = tau = nullptr;
        if (failureMessages())
            std::printf("wrapperInit: Malloc for *work failed.\n");
        return 1;
    }
    return 0;
}

void wrapperFree()
{
    memFree(mat);
    memFree(tau);
    memFree(work);
    mat = tau = work = nullptr;
}

WrapperView wrapperView() { return WrapperView{mat, tau, work}; }

int mqr(const ZMatrix *A, ZMatrix *Q, ZMatrix *R)
{
    const lapack_int m = A->rows, k = A->cols, lwork = k;
    lapack_int info = 0;
    ZLACPY(kAll, &m, &k, A->mat, &m, mat, &m);
    ZLASET("L", &k, &k, &kZero, &kZero, R->mat, &k);
    zgeqrf_(&m, &k, mat, &m, tau, work, &lwork, &info);
    ZLACPY("U", &k, &k, mat, &m, R->mat, &k);
    zungqr_(&m, &k, &k, mat, &m, tau, work, &lwork, &info);
    ZLACPY(kAll, &m, &k, mat, &m, Q->mat, &m);
    return 0;
}

int mtrsm(const ZMatrix *A, const ZMatrix *R, ZMatrix *X)
{
    const lapack_int m = A->rows;
    if (X->mat != A->mat)
        ZLACPY(kAll, &m, &m, A->mat, &m, X->mat, &m);
    ZTRSM("R", "U", "N", "N", &m, &m, &kOne, R->mat, &m, X->mat, &m);
    return 0;
}

void morth(ZMatrix *X, const ZMatrix *Y)
{
    const lapack_int m = X->rows;
    for (lapack_int i = 0; i < X->cols; ++i) {
        Complex *xi = X->mat + i * ld(X);
        for (lapack_int j = 0; j < Y->cols; ++j) {
            const Complex *yj = Y->mat + j * ld(Y);
            Complex c;
            zdotc(m, yj, 1, xi, 1, &c); /* c = y_j^H x_i */
            const Complex minusC{-c.re, -c.im};
            zaxpy_(&m, &minusC, yj, &kInc1, xi, &kInc1); /* x_i -= c y_j */
        }
    }
}

int mmult(const char *sign, const ZMatrix *A, const char *opA, const ZMatrix *B, const char *opB,
          const ZMatrix *Cin, ZMatrix *C)
{
    ProductPlan plan;
    if (!planProduct(sign, A, opA, B, opB, &plan))
        return 1;
    const Complex *Bop = B->mat;
    if (opB[0] == 'C') {
        ZLACPY(kAll, &B->rows, &B->cols, B->mat, &B->rows, mat, &B->rows);
        forFlat(mat, B->rows, B->cols,
                [](Complex *x, lapack_int cnt) { zlacgv_(&cnt, x, &kInc1); });
        Bop = mat;
    }
    gemmInto(plan, A, B, Bop, Cin, C);
    return 0;
}

void msymconj(const ZMatrix *A, const ZMatrix *B, ZMatrix *C)
{
    const lapack_int m = A->rows, k = B->cols;
    /* W = B^H A (k x m, leading dimension k) in the workspace; A^T = A makes
     * W^T = A^T conj(B) = A conj(B). */
    ZGEMM("C", "N", &k, &m, &m, &kOne, B->mat, &B->rows, A->mat, &A->rows, &kZero, mat, &k);
    const size_t kk = static_cast<size_t>(k);
    for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
        const Complex *w = mat + i * kk;
        for (size_t j = 0; j < kk; ++j)
            C->mat[i + j * ld(C)] = w[j];
    }
}

int bmmult(const char *sign, const ZMatrix *A, const char *opA, const ZMatrix *B, const char *opB,
           const ZMatrix *Cin, ZMatrix *C)
{
    ProductPlan plan;
    if (!planProduct(sign, A, opA, B, opB, &plan))
        return 1;
    ZMatrix B1 = *B;
    if (opB[0] == 'C') {
        B1.mat = memAllocArray<Complex>(B->rows, B->cols);
        if (B1.mat == nullptr) {
            std::printf("bmmult: Malloc for B1.mat failed.\n");
            return 1;
        }
        mconj(B, &B1);
    }
    gemmInto(plan, A, &B1, B1.mat, Cin, C);
    if (B1.mat != B->mat)
        memFree(B1.mat);
    return 0;
}

int mplus(const ZMatrix *X, const ZMatrix *Y, ZMatrix *Z)
{
    if (Z->mat != Y->mat)
        ZLACPY(kAll, &Y->rows, &Y->cols, Y->mat, &Y->rows, Z->mat, &Z->rows);
    const Complex *x = X->mat;
    Complex *z = Z->mat;
    forFlat(z, X->rows, X->cols, [&x, &z](Complex *zp, lapack_int cnt) {
        zaxpy_(&cnt, &kOne, x + (zp - z), &kInc1, zp, &kInc1);
    });
    return 0;
}

void mconj(const ZMatrix *X, ZMatrix *Y)
{
    ZLACPY(kAll, &X->rows, &X->cols, X->mat, &X->rows, Y->mat, &Y->rows);
    forFlat(Y->mat, X->rows, X->cols, [](Complex *y, lapack_int cnt) { zlacgv_(&cnt, y, &kInc1); });
}

void mscale(double s, const ZMatrix *X, ZMatrix *Y)
{
    ZLACPY(kAll, &X->rows, &X->cols, X->mat, &X->rows, Y->mat, &Y->rows);
    forFlat(Y->mat, X->rows, X->cols,
            [s](Complex *y, lapack_int cnt) { zdscal_(&cnt, &s, y, &kInc1); });
}

double mnorm(const ZMatrix *X)
{
    return ZLANGE("F", &X->rows, &X->cols, X->mat, &X->rows, nullptr);
}

namespace {

/* beta of y = op(A) x + beta y: 1 with an addend, which is first copied into
 * y unless it is y itself; 0 without one. */
Complex addendBeta(const ZVector *yin, ZVector *y)
{
    if (yin == nullptr)
        return kZero;
    if (y->vec != yin->vec) {
        const lapack_int one = 1;
        ZLACPY(kAll, &yin->len, &one, yin->vec, &yin->len, y->vec, &y->len);
    }
    return kOne;
}

}  // namespace

int mvmult(const ZMatrix *A, const char *trans, const ZVector *x, const ZVector *yin, ZVector *y)
{
    const Complex beta = addendBeta(yin, y);
    ZGEMV(trans, &A->rows, &A->cols, &kOne, A->mat, &A->rows, x->vec, &kInc1, &beta, y->vec,
          &kInc1);
    return 0;
}

int msymv(const ZMatrix *A, const ZVector *x, const ZVector *yin, ZVector *y)
{
    const Complex beta = addendBeta(yin, y);
    ZSYMV("U", &A->rows, &kOne, A->mat, &A->rows, x->vec, &kInc1, &beta, y->vec, &kInc1);
    return 0;
}

double machEps() { return DLAMCH("Epsilon"); }

int memult(double s, const ZMatrix *X, const ZMatrix *Y, const ZMatrix *W, ZMatrix *Z)
{
    const long long cnt = static_cast<long long>(X->rows) * X->cols;
    if (cnt <= 0)
        return 1;
    for (long long i = 0; i < cnt; ++i) {
        const Complex t{s * X->mat[i].re, s * X->mat[i].im};
        const Complex y = Y->mat[i];
        Complex z{t.re * y.re - t.im * y.im, t.im * y.re + t.re * y.im};
        if (W != nullptr) {
            z.re += W->mat[i].re;
            z.im += W->mat[i].im;
        }
        Z->mat[i] = z;
    }
    return 0;
}

}  // namespace zentrova
