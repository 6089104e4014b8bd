/* The small problem of zcstkk's iteration and its thick restart.
 *
 * The basis Q (n x nb, orthonormal, leading dimension n) and the next block
 * Q_+ (its following p columns) satisfy
 *     A conj(Q) = Q T + Q_+ C,   T = T^T (nb x nb),   C (p x nb),
 * with T and C held together as the first nb columns of one array of
 * leading dimension ldt: T in rows 0 .. nb-1, C in rows nb .. nb+p-1.
 * From T = V Sigma V^T, V unitary (zcstkf), T conj(V) = V Sigma, so
 *     A conj(Q V) = (Q V) Sigma + Q_+ C conj(V):
 * the Ritz pair (sigma_j, Q v_j) has the residual Q_+ C conj(v_j), whose
 * norm is ||C conj(v_j)|| since Q_+ is orthonormal. The restart keeps the
 * first kk pairs: the basis becomes [Q V_kk, Q_+], and T the arrow
 *     [ Sigma_kk   S^T ]
 *     [ S          .   ],   S = C conj(V_kk) (p x kk),
 * whose last p columns the next expansion fills. */
#ifndef ZENTROVA_TAKAGI_K_RESTART_H
#define ZENTROVA_TAKAGI_K_RESTART_H

#include <zentrova/complex.h>

namespace zentrova {

/* sigma(0..nb-1) descending and V (nb x nb, leading dimension ldv) from
 * T, and res(j) = ||C conj(v_j)||. Returns 0, or zcstkf's INFO (1: no
 * storage). */
int kkRitz(int nb, int p, const Complex *T, int ldt, double *sigma, Complex *V, int ldv,
           double *res);

/* Rows of Q that kkRestart and kkVectors treat at a time, and so the rows
 * of their scratch. */
enum { kKkChunkRows = 256 };

/* The restart described above, in place: Q (n x (nb + p)) becomes
 * [Q V_kk, Q_+] (n x (kk + p)), T and C the arrow, every other element of
 * the ldt x ldt array T zero (ldt >= nb + p). scratch holds
 * max(kKkChunkRows, p) * kk elements. */
void kkRestart(int n, int nb, int p, int kk, Complex *Q, Complex *T, int ldt, const double *sigma,
               const Complex *V, int ldv, Complex *scratch);

/* W (n x k, leading dimension ldw) = Q V(:, 0 .. k-1), Q n x nb. */
void kkVectors(int n, int nb, int k, const Complex *Q, const Complex *V, int ldv, Complex *W,
               int ldw);

}  // namespace zentrova

#endif
