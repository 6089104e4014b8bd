/*
 * Reports the ZENTROVA_VERSION the library was compiled with, under C linkage.
 */
#include <zentrova/version.h>

extern "C" const char *zentrovaVersion(void) { return ZENTROVA_VERSION; }
