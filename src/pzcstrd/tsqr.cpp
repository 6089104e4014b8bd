/* The tall-and-skinny QR of a block held by rows; see tsqr.h. */
#include "pzcstrd/tsqr.h"

#include <cstring>
#include <vector>

#include "linalg/lapack.h"
#include "pzcstrd/comm.h"

namespace zentrova {

namespace {

const Complex kOneC{1.0, 0.0}, kZeroC{0.0, 0.0};

/* The triangles of all processes, gathered one after another, as one
 * (size p) x p column-major stack. */
void stackTriangles(int size, int p, const Complex *triangles, Complex *stack)
{
    const size_t ls = static_cast<size_t>(size) * p, pp = static_cast<size_t>(p) * p;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < p; ++c)
            for (int i = 0; i < p; ++i)
                stack[r * static_cast<size_t>(p) + i + c * ls] =
                    triangles[r * pp + i + static_cast<size_t>(c) * p];
}

}  // namespace

void tallSkinnyQR(const Rows &L, int p, const Complex *R, const TsqrWork &w, Complex *Q, Complex *B)
{
    const int m = L.m, size = L.comm->size;
    const int k = m < p ? m : p;
    const size_t pp = static_cast<size_t>(p) * p;
    int info = 0;
    std::memcpy(w.W, R, static_cast<size_t>(L.ld) * p * sizeof(Complex));
    Complex *mine = w.triangles + static_cast<size_t>(L.comm->rank) * pp;
    for (size_t i = 0; i < pp; ++i)
        mine[i] = kZeroC;
    if (m > 0) {
        zgeqrf_(&m, &p, w.W, &L.ld, w.tau, w.work, &p, &info);
        for (int c = 0; c < p; ++c)
            for (int r = 0; r <= c && r < k; ++r)
                mine[r + static_cast<size_t>(c) * p] = w.W[r + static_cast<size_t>(c) * L.ld];
        zungqr_(&m, &k, &k, w.W, &L.ld, w.tau, w.work, &p, &info);
    }
    if (size == 1) {
        std::memcpy(B, mine, pp * sizeof(Complex));
        std::memcpy(Q, w.W, static_cast<size_t>(L.ld) * p * sizeof(Complex));
        return;
    }
    std::vector<int> counts(static_cast<size_t>(size), p * p), displs(static_cast<size_t>(size));
    for (int r = 0; r < size; ++r)
        displs[r] = r * p * p;
    commGather(L.comm, mine, w.triangles, counts.data(), displs.data());
    const int ls = size * p;
    stackTriangles(size, p, w.triangles, w.stack);
    zgeqrf_(&ls, &p, w.stack, &ls, w.tau, w.work, &p, &info);
    for (int c = 0; c < p; ++c)
        for (int r = 0; r < p; ++r)
            B[r + static_cast<size_t>(c) * p] =
                r <= c ? w.stack[r + static_cast<size_t>(c) * ls] : kZeroC;
    zungqr_(&ls, &p, &p, w.stack, &ls, w.tau, w.work, &p, &info);
    if (m > 0)
        zgemm_("N", "N", &m, &p, &k, &kOneC, w.W, &L.ld,
               w.stack + static_cast<size_t>(L.comm->rank) * p, &ls, &kZeroC, Q, &L.ld, 1, 1);
}

}  // namespace zentrova
