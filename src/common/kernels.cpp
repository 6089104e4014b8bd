/* The programs' and benchmarks' dense kernels (kernels.h), over the
 * library's LAPACK declarations and kernels. */
#include "common/kernels.h"

#include <algorithm>
#include <vector>

#include "linalg/lapack.h"
#include "linalg/matrix.h"
#include "linalg/memory.h"
#include "linalg/random.h"
#include "linalg/vector.h"
#include "takagi/zcstkf.h"

namespace zentrova {
namespace kernels {

void gemm(const char *tx, const char *ty, int m, int n, int k, Complex alpha, const Complex *X,
          int ldx, const Complex *Y, int ldy, Complex beta, Complex *C, int ldc)
{
    // The BLAS takes its sizes by address and in its own integer type, so they are copied from int
    // into lapack_int locals, as the other wrappers here do too.
    const lapack_int M = m, N = n, K = k, LX = ldx, LY = ldy, LC = ldc;
    ZGEMM(tx, ty, &M, &N, &K, &alpha, X, &LX, Y, &LY, &beta, C, &LC);
}

void gemv(const char *tx, int m, int n, Complex alpha, const Complex *X, int ldx, const Complex *x,
          Complex beta, Complex *y)
{
    // The increment `one` serves both x and y, which is why the two vectors must be contiguous.
    const lapack_int M = m, N = n, LX = ldx, one = 1;
    ZGEMV(tx, &M, &N, &alpha, X, &LX, x, &one, &beta, y, &one);
}

double normF(int m, int n, const Complex *X, int ldx)
{
    const lapack_int M = m, N = n, LX = ldx;
    // ZLANGE reads its work array only for the infinity norm, so null is enough for "F".
    return ZLANGE("F", &M, &N, X, &LX, nullptr);
}

// Calls ZGESVD twice: with lwork = -1 it only stores the best workspace size in query.re, and the
// second call does the work. gesdd and syevr follow the same pattern.
int singularValues(int n, Complex *X, double *s)
{
    const lapack_int N = n, one = 1;
    lapack_int lwork = -1, info = 0;
    std::vector<double> rwork(5 * static_cast<size_t>(n));
    Complex query{};
    // With both jobs "N" neither U nor VT is referenced, so null pointers do, but their leading
    // dimensions must still be at least 1.
    ZGESVD("N", "N", &N, &N, X, &N, s, nullptr, &one, nullptr, &one, &query, &lwork, rwork.data(),
           &info);
    lwork = static_cast<lapack_int>(query.re);
    std::vector<Complex> work(static_cast<size_t>(lwork));
    ZGESVD("N", "N", &N, &N, X, &N, s, nullptr, &one, nullptr, &one, work.data(), &lwork,
           rwork.data(), &info);
    return info;
}

int gesdd(bool vectors, int n, Complex *X, double *s, Complex *U, Complex *VT)
{
    const size_t nn = static_cast<size_t>(n);
    // ZGESDD's real workspace grows with n squared only when vectors are formed: for n = 100 this
    // is 50700 doubles with them and 700 without.
    std::vector<double> rwork(vectors ? 5 * nn * nn + 7 * nn : 7 * nn);
    std::vector<lapack_int> iwork(8 * nn);
    Complex dummy{};
    const lapack_int N = n, ld = vectors ? n : 1;
    lapack_int lwork = -1, info = 0;
    Complex query{};
    const char *job = vectors ? "A" : "N";
    // Without vectors the caller's U and VT are ignored; a one-element dummy with leading
    // dimension 1 takes their place.
    Complex *u = vectors ? U : &dummy;
    Complex *vt = vectors ? VT : &dummy;
    ZGESDD(job, &N, &N, X, &N, s, u, &ld, vt, &ld, &query, &lwork, rwork.data(), iwork.data(),
           &info);
    lwork = static_cast<lapack_int>(query.re);
    std::vector<Complex> work(static_cast<size_t>(lwork));
    ZGESDD(job, &N, &N, X, &N, s, u, &ld, vt, &ld, work.data(), &lwork, rwork.data(), iwork.data(),
           &info);
    return info;
}

int syevr(bool vectors, int N, double *H, double *w, double *Z)
{
    const size_t NN = static_cast<size_t>(N);
    std::vector<lapack_int> isuppz(2 * NN);
    double dummy = 0.0;
    // Range "A" asks for all eigenvalues, so vl, vu, il and iu are passed only to fill the
    // argument list.
    const lapack_int n = N, il = 1, iu = N, ldz = vectors ? N : 1;
    lapack_int m = 0, info = 0, lwork = -1, liwork = -1, iq = 0;
    const double vl = 0.0, vu = 0.0, abstol = 0.0;
    double dq = 0.0;
    const char *job = vectors ? "V" : "N";
    double *z = vectors ? Z : &dummy;
    // This query returns two sizes, the real workspace in dq and the integer one in iq; both
    // arrays must be sized before the second call.
    DSYEVR(job, "A", "U", &n, H, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, isuppz.data(),
           &dq, &lwork, &iq, &liwork, &info);
    lwork = static_cast<lapack_int>(dq);
    liwork = iq;
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<lapack_int> iwork(static_cast<size_t>(liwork));
    DSYEVR(job, "A", "U", &n, H, &n, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, isuppz.data(),
           work.data(), &lwork, iwork.data(), &liwork, &info);
    return info;
}

int orthonormalize(int m, int n, Complex *X)
{
    // One workspace serves both routines. As n <= m, 64 m covers blocks of up to 64 columns: m =
    // 1000 gives 64000 elements.
    const lapack_int M = m, N = n, lwork = 64 * m;
    std::vector<Complex> tau(static_cast<size_t>(n)), work(static_cast<size_t>(lwork));
    lapack_int info = 0;
    // ZGEQRF leaves the reflectors in X below the diagonal and their factors in tau. ZUNGQR reads
    // both and writes Q over them, so the R factor held in X is lost.
    zgeqrf_(&M, &N, X, &M, tau.data(), work.data(), &lwork, &info);
    zungqr_(&M, &N, &N, X, &M, tau.data(), work.data(), &lwork, &info);
    return info;
}

// Sizes one work array for three calls, reduces the copy A1, then expands its reflectors into Q
// and PH. A itself is only read.
bool brdRecommended(int n, const Complex *A, double *d, double *e, Complex *Q, Complex *PH,
                    int *lworkUsed)
{
    const lapack_int N = n, query = -1;
    lapack_int info = 0;
    Complex size{0.0, 0.0};
    Complex *A1 = memAllocArray<Complex>(n, n);
    Complex *tauq = memAllocArray<Complex>(n);
    Complex *taup = memAllocArray<Complex>(n);
    Complex *work = nullptr;
    bool ok = A1 != nullptr && tauq != nullptr && taup != nullptr;
    if (ok) {
        zgebrd_(&N, &N, A1, &N, d, e, tauq, taup, &size, &query, &info);
        double lwork = size.re;
        ZUNGBR("Q", &N, &N, &N, Q, &N, tauq, &size, &query, &info);
        // Each query overwrites `size`, so its answer must be folded into lwork before the next
        // one.
        lwork = std::max(lwork, size.re);
        ZUNGBR("P", &N, &N, &N, PH, &N, taup, &size, &query, &info);
        lwork = std::max(lwork, size.re);
        const lapack_int lw = std::max<lapack_int>(static_cast<lapack_int>(lwork), N);
        *lworkUsed = lw;
        // The size has been reported by now, so *lworkUsed is set even if this allocation or the
        // reduction fails, but not if one of the first three arrays is null.
        work = memAllocArray<Complex>(lw);
        ok = work != nullptr;
        if (ok) {
            ZLACPY("", &N, &N, A, &N, A1, &N);
            zgebrd_(&N, &N, A1, &N, d, e, tauq, taup, work, &lw, &info);
            ok = info == 0;
        }
        if (ok) {
            // After ZGEBRD, A1 holds the reflectors of Q below the diagonal and those of P above
            // it. ZUNGBR works in place, so each factor needs its own copy.
            ZLACPY("", &N, &N, A1, &N, Q, &N);
            ZLACPY("", &N, &N, A1, &N, PH, &N);
            ZUNGBR("Q", &N, &N, &N, Q, &N, tauq, work, &lw, &info);
            ZUNGBR("P", &N, &N, &N, PH, &N, taup, work, &lw, &info);
            ok = info == 0;
        }
    }
    // Success and failure both come through here, so nothing allocated above outlives the call.
    memFree(work);
    memFree(taup);
    memFree(tauq);
    memFree(A1);
    return ok;
}

bool setSeed(const int seed[4]) { return randSetSeed(seed) == 0; }

void getSeed(int seed[4]) { randGetSeed(seed); }

void randomComplex(int m, int n, Complex *X)
{
    // The record carries the array and its two sizes but no leading dimension, so the columns must
    // lie m apart.
    ZMatrix M{X, m, n};
    randComplexMat(&M);
}

void randomSymmetric(int n, Complex *A) { randSymComplexMat(n, A); }

bool randomOrthonormal(int n, int p, Complex *S) { return randOrthComplexMat(n, p, S) == 0; }

// The result of wrapperInit is kept in ok_, so the caller must test ok() before using the matrix
// kernels.
Workspace::Workspace(int n, int p) : ok_(wrapperInit(n, p) == 0) {}

Workspace::~Workspace()
{
    // Only a workspace that this object obtained is released.
    if (ok_)
        wrapperFree();
}

void productConj(int n, int p, const Complex *A, const Complex *B, Complex *R)
{
    // The record's pointer is not const, hence the cast; A and B are passed on as const records.
    const ZMatrix Am{const_cast<Complex *>(A), n, n};
    const ZMatrix Bm{const_cast<Complex *>(B), n, p};
    ZMatrix Rm{R, n, p};
    // "C" here conjugates B without transposing it, unlike in gemm: the n x p shape of R allows
    // nothing else.
    mmult("+", &Am, "N", &Bm, "C", nullptr, &Rm);
}

// (B^H A)^T is A^T conj(B), so this agrees with productConj only when A is symmetric.
void symProductConj(int n, int p, const Complex *A, const Complex *B, Complex *R)
{
    const ZMatrix Am{const_cast<Complex *>(A), n, n};
    const ZMatrix Bm{const_cast<Complex *>(B), n, p};
    ZMatrix Rm{R, n, p};
    msymconj(&Am, &Bm, &Rm);
}

void qr(int n, int p, const Complex *R, Complex *Qn, Complex *Rf)
{
    const ZMatrix Rm{const_cast<Complex *>(R), n, p};
    ZMatrix Qm{Qn, n, p}, Fm{Rf, p, p};
    // The factors go to separate arrays, R being handed over as a const record.
    mqr(&Rm, &Qm, &Fm);
}

void orthogonalize(int n, int p, Complex *R, const Complex *B)
{
    ZMatrix Rm{R, n, p};
    const ZMatrix Bm{const_cast<Complex *>(B), n, p};
    morth(&Rm, &Bm);
}

Complex dotc(int n, const Complex *x, const Complex *y)
{
    const ZVector xv{const_cast<Complex *>(x), n}, yv{const_cast<Complex *>(y), n};
    Complex c{0.0, 0.0};
    // "H" conjugates x, not y, so swapping the arguments gives the conjugate result.
    vmult(&xv, "H", &yv, &c);
    return c;
}

void subtract(int n, Complex c, const Complex *x, Complex *y)
{
    const ZVector xv{const_cast<Complex *>(x), n};
    ZVector yv{y, n};
    // yv is both an operand and the result, so y is updated in place. With c from dotc and x of
    // unit length, this removes the component of y along x.
    vplus("-", &c, &xv, &yv, &yv);
}

int takagiValues(int n, const Complex *A, int lda, double *sigma, int twoStageFrom,
                 double *reduceSeconds, double *tridiagonalSeconds)
{
    TakagiExtras x;
    x.twoStageFrom = twoStageFrom;
    // The extras record carries the crossover in and the stage times out, so the times are read
    // after the run. They are copied whatever `info` is, so check that first.
    const int info = zcstkfRun("N", n, A, lda, 0, sigma, nullptr, lda, nullptr, &x);
    *reduceSeconds = x.seconds[kStageReduce];
    *tridiagonalSeconds = x.seconds[kStageTridiagonal];
    return info;
}

}  // namespace kernels
}  // namespace zentrova
