/* Planted: a declaration outside the two headers, and one with extern "C". */
double dznrm2_(const int *n, const void *x, const int *incx);
extern "C" void zgemv_(const char *trans, const int *m, const int *n);
/* Not a declaration: a call, and a name without the underscore. */
inline double clean_norm(int n) { return norm2(n); }
