/* A support module header that includes none. */
#include <zentrova/complex.h>
