// Clean: the public header and src/app and src/common headers that keep to
// the rule.
#include <zentrova/zcstrd.h>

#include "app/clean.h"
#include "common/clean.h"
