#include "app/args.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <zentrova/version.h>

namespace zentrova {

namespace {

/* The white space that atoi skips in the C locale. */
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int argInt(const char *text, int *value)
{
    const char *c = text;
    while (isBlank(*c))
        ++c;
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = (*c++ == '-');

    /* Accumulate the magnitude; one past INT_MAX is still representable
     * (it is -INT_MIN), anything larger is out of range whatever follows. */
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    const char *digits = c;
    long long magnitude = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        magnitude = 10 * magnitude + (*c - '0');
        if (magnitude > limit) {
            *value = negative ? INT_MIN : INT_MAX;
            return 1;
        }
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    /* atoi would stop at the first other character and read "1e3" as 1 and
     * "4x" as 4: a run of another size than the one asked for. */
    if (c == digits || *c != '\0') {
        *value = 0;
        return 2;
    }
    return 0;
}

int checkArgs(int argc, char **argv, int *n, int *p)
{
    if (argc != 3) {
        std::printf("Sample usage: Zentrova 256 4\n");
        std::printf("256: size of matrix. 4: block size.\n");
        return 1;
    }
    const int nStatus = argInt(argv[1], n), pStatus = argInt(argv[2], p);
    if (nStatus == 1) {
        std::printf("Size of matrix is out of range.\n");
        return 1;
    }
    if (pStatus == 1) {
        std::printf("Block size is out of range.\n");
        return 1;
    }
    if (*n <= 0) {
        std::printf("Size of matrix should be a positive number.\n");
        return 1;
    }
    /* A zero block size must be refused here: the remainder below would be
     * undefined. */
    if (*p <= 0) {
        std::printf("Block size should be a positive number.\n");
        return 1;
    }
    if (*n % *p != 0) {
        std::printf("Size of matrix should be dividable by block size.\n");
        return 1;
    }
    return 0;
}

bool versionRequested(int argc, char **argv, const char *program)
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    printVersion(program);
    return true;
}

void printVersion(const char *program) { std::printf("%s %s\n", program, zentrovaVersion()); }

}  // namespace zentrova
