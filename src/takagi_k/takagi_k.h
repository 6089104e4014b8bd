/* The computation behind zcstkk (include/zentrova/zcstkk.h), shared by its
 * four entries: the check of the common arguments, the options resolved to
 * the values a call runs with, and the iteration itself. */
#ifndef ZENTROVA_TAKAGI_K_H
#define ZENTROVA_TAKAGI_K_H

#include <zentrova/zcstkk.h>

namespace zentrova {

/* The options of a call with every default filled in. */
struct KkSettings {
    int p = 1;
    int m = 0;
    double tol = 0.0;
    bool accurate = false; /* the default tolerance: the values' bound too */
    long long maxProducts = 0;
    unsigned long long seed = 0;
    int (*progress)(long long products, void *progressData) = nullptr;
    void *progressData = nullptr;
};

/* The checks of the arguments every entry has, in zcstkk's positions: of
 * n and k (0, -1 or -2), which come first, and of the options (NULL: the
 * defaults) and ldw (0 with *settings filled, -5 or -8), which come after
 * an entry's own arguments; the entries renumber -5 and -8 to theirs. */
int zcstkkCheckSizes(int n, int k);
int zcstkkCheckOptions(int n, int k, const ZcstkkOptions *options, int ldw, KkSettings *settings);

/* INFO -5 and -8 of zcstkkCheck renumbered to the positions `optionsAt` and
 * `ldwAt` of an entry; any other INFO unchanged. */
int zcstkkRenumber(int info, int optionsAt, int ldwAt);

/* The iteration for checked arguments; returns zcstkk's INFO (0 .. 5)
 * and writes stats (when not null) on 0, 2, 3, 4 and 5. */
int zcstkkRun(int n, int k, ZcstkkProduct product, void *user, const KkSettings &settings,
              double *sigma, Complex *W, int ldw, double *residual, ZcstkkStats *stats);

}  // namespace zentrova

#endif
