/* The command line: Zentrova n p.
 *
 * n is the order of the test matrix and p the block size; p must divide n.
 * Each must be a whole decimal number: leading white space and a sign may
 * come first, as atoi allows, but nothing may follow the digits ("1e3" and
 * "4x" are refused, where atoi would read 1 and 4); such text, like text
 * that is no number at all, reads as 0 and so is refused as not positive.
 * A value outside the int range is refused as out of range. */
#ifndef ZENTROVA_APP_ARGS_H
#define ZENTROVA_APP_ARGS_H

namespace zentrova {

/* Reads `text` as a whole decimal number (optional leading white space and
 * sign, then digits and nothing else). Returns 0 and stores the value;
 * returns 1 when the number does not fit an int (*value then holds INT_MAX
 * or INT_MIN, by the number's sign); returns 2 and stores 0 when the text
 * is not a whole number (no digits, or anything after them). */
int argInt(const char *text, int *value);

/* Checks the argument vector of `Zentrova n p` and stores n and p. Returns 0
 * when the run can go on, or 1 after printing why not:
 *   not exactly two arguments      the two usage lines;
 *   n or p does not fit an int     which argument is out of range;
 *   n <= 0 or not a whole number   the matrix size must be positive;
 *   p <= 0 or not a whole number   the block size must be positive (tested
 *                                  before the remainder is computed);
 *   n not a multiple of p          the divisibility message.
 * Nothing is allocated. */
int checkArgs(int argc, char **argv, int *n, int *p);

/* Whether the command line is `program --version` and nothing else; then
 * prints the line "<program> <version>" (the version of the library
 * linked, zentrovaVersion) to standard output. The programs' other command
 * lines are untouched by it. */
bool versionRequested(int argc, char **argv, const char *program);

/* Prints that line. */
void printVersion(const char *program);

}  // namespace zentrova

#endif
