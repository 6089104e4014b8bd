/* How far a matrix read by ZentrovaTakagi is from complex symmetric, and
 * from Hermitian, in the measure of zcstkf's check (include/zentrova/
 * takagi.h): |z| = max(|Re z|, |Im z|), a matrix of order n passing when no
 * |A(i,j) - A(j,i)| exceeds zcstkfSymmetryTolerance(n, max|A(i,j)|) =
 * 2 n eps max|A(i,j)|. A file the check refuses is told whether it is
 * Hermitian within the same tolerance (A = A^H, max |A(i,j) - conj
 * A(j,i)|): such a matrix calls for an eigendecomposition, and its
 * symmetric part (A + A^T)/2, which --symmetrize would factor, is its real
 * part, another matrix. And A := (A + A^T)/2, for --symmetrize, of the
 * dense matrix and of the compressed columns of -k. */
#ifndef ZENTROVA_TAKAGI_TOOL_SYMMETRY_H
#define ZENTROVA_TAKAGI_TOOL_SYMMETRY_H

#include <cstddef>
#include <string>

#include "takagi_tool/matrix_market.h"

namespace zentrova {

struct Asymmetry {
    double worst = 0.0;   /* max |A(i,j) - A(j,i)| */
    size_t i = 0, j = 0;  /* where, 0-based, i > j */
    double largest = 0.0; /* max |A(i,j)| */
    double adjoint = 0.0; /* max |A(i,j) - conj A(j,i)|, the diagonal included */
};

/* The measures of the dense A (both triangles) and of compressed columns
 * (rows ascending in each column): a general file's both triangles, each
 * entry against its mirror (0 where there is none); a symmetric file's
 * one triangle stands for both, worst = 0. */
Asymmetry asymmetry(const MarketMatrix &m);
Asymmetry asymmetry(const MarketSparse &m);

/* Whether a matrix of order n that fails the symmetry check is Hermitian
 * within its tolerance. */
bool hermitianWithin(int n, const Asymmetry &a);

/* The message for such a matrix, after "FILE: ": what it is, the measure
 * and the tolerance, and what to use instead. */
std::string hermitianMessage(int n, const Asymmetry &a);

/* A := (A + A^T)/2, each term halved before the sum so that no entry
 * overflows. The compressed columns of a general file become the lower
 * triangle of the result (symmetric = true); a symmetric file's are left
 * as they are. */
void symmetrize(MarketMatrix *m);
void symmetrize(MarketSparse *m);

}  // namespace zentrova

#endif
