// Clean: the public header and a src/app header that keeps to the rule.
#include <zentrova/zcstrd.h>

#include "app/clean.h"
