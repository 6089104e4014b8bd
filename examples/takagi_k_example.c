/* The largest Takagi pairs of a Hankel matrix from a C program.
 *
 * A signal of 2n - 1 samples, three damped complex exponentials and a
 * little noise, gives the n x n complex Hankel matrix H(i, j) = c(i + j)
 * (complex symmetric). zcstkkHankel finds its k largest Takagi pairs,
 *
 *     H conj(w_j) = sigma(j) w_j,   j = 1 .. k,
 *
 * through FFT products, without forming H. The program prints sigma, the
 * work done and the residuals ||H conj(w_j) - sigma(j) w_j|| / sigma(1);
 * it fails (exit status 1) unless INFO = 0, every residual is within the
 * default tolerance sqrt(eps) and W has orthonormal columns to
 * 10 sqrt(eps). Three exponentials give three values far above the
 * noise's. Link with the C compiler:
 *
 *     cc takagi_k_example.c $(pkg-config --cflags --libs zentrova) -lm
 */
#include <complex.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <zentrova/zcstkk.h>

enum { N = 4000, K = 4 };

int main(void)
{
    const long long nc = 2LL * N - 1;
    double complex *c = malloc((size_t)nc * sizeof *c);
    double complex *W = malloc((size_t)N * K * sizeof *W);
    if (c == NULL || W == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    /* c(t) = sum_r a_r z_r^t + noise, |z_r| < 1: damped exponentials. */
    const double complex a[3] = {1.0, 0.6 + 0.2 * I, 0.3 * I};
    const double complex z[3] = {cexp(-0.0004 + 0.31 * I), cexp(-0.0007 + 1.23 * I),
                                 cexp(-0.0011 - 2.05 * I)};
    unsigned state = 12345u;
    for (long long t = 0; t < nc; ++t) {
        double complex s = 0.0;
        for (int r = 0; r < 3; ++r)
            s += a[r] * cpow(z[r], (double)t);
        state = state * 1103515245u + 12345u;
        const double u = (double)(state >> 8) / 16777216.0 - 0.5;
        c[t] = s + 1e-4 * u * (1.0 + I);
    }

    ZcstkkOptions options;
    zcstkkDefaults(&options); /* block size 1, basis about 2k + 1, tol sqrt(eps) */
    options.seed = 7;
    ZcstkkStats stats;
    double sigma[K], residual[K];
    const int n = N, k = K, ldw = N;
    int info = 0;
    zcstkkHankel(&n, &k, (const Complex *)c, &nc, &options, sigma, (Complex *)W, &ldw, residual,
                 &stats, &info);
    if (info != 0) {
        fprintf(stderr, "zcstkkHankel failed: INFO = %d\n", info);
        return 1;
    }

    printf("largest Takagi values:");
    for (int j = 0; j < K; ++j)
        printf(" %.6g", sigma[j]);
    printf("\nproducts %lld in %lld calls, %d restarts\n", stats.products, stats.calls,
           stats.restarts);

    const double tol = sqrt(DBL_EPSILON / 2);
    int failed = 0;
    for (int j = 0; j < K; ++j) {
        printf("residual %d: %.2e sigma(1)\n", j + 1, residual[j] / sigma[0]);
        failed |= !(residual[j] <= tol * sigma[0]);
    }
    double orth = 0.0;
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            double complex g = (i == j) ? -1.0 : 0.0;
            for (int r = 0; r < N; ++r)
                g += conj(W[r + (size_t)i * N]) * W[r + (size_t)j * N];
            orth = fmax(orth, cabs(g));
        }
    printf("max |W^H W - I| / sqrt(eps) = %.2f\n", orth / tol);
    failed |= !(orth <= 10.0 * tol);
    free(c);
    free(W);
    return failed ? 1 : 0;
}
