/* The command line: Zentrova n p.
 *
 * n is the order of the test matrix and p the block size; p must divide n.
 * Both are read as atoi reads them (leading white space, an optional sign,
 * decimal digits; anything after the digits is ignored, and text that does
 * not start with a number reads as 0), except that a value outside the int
 * range, where atoi is undefined, is refused instead of read. */
#ifndef ZENTROVA_APP_ARGS_H
#define ZENTROVA_APP_ARGS_H

namespace zentrova {

/* Reads `text` as atoi would. Returns 0 and stores the value, or returns 1
 * when the number does not fit an int (*value then holds INT_MAX or INT_MIN,
 * by the number's sign). */
int argInt(const char *text, int *value);

/* Checks the argument vector of `Zentrova n p` and stores n and p. Returns 0
 * when the run can go on, or 1 after printing why not:
 *   not exactly two arguments      the two usage lines;
 *   n or p does not fit an int     which argument is out of range;
 *   n <= 0                         the matrix size must be positive;
 *   p <= 0                         the block size must be positive (tested
 *                                  before the remainder is computed);
 *   n not a multiple of p          the divisibility message.
 * Nothing is allocated. */
int checkArgs(int argc, char **argv, int *n, int *p);

}  // namespace zentrova

#endif
