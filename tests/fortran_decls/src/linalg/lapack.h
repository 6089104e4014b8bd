/* Planted: the home of the declarations, which the check lets through. */
void zgemm_(const char *transa, const char *transb, const int *m, const int *n);
