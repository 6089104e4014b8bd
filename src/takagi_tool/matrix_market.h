/* Matrix Market files for the command-line tool ZentrovaTakagi: reading a
 * square complex symmetric matrix A (dense, column-major, n x n) from an
 * untrusted file, and writing matrices.
 *
 * Accepted: the banner "%%MatrixMarket matrix FORMAT FIELD SYMMETRY" with
 * FORMAT array or coordinate, FIELD real, integer, complex or pattern
 * (pattern with coordinate only), SYMMETRY general or symmetric (words
 * case-insensitive); after the banner, comment lines (a first word that
 * begins with %, "%" alone included) and blank lines anywhere, among and
 * after the entries too. The size line is "n n" (array) or "n n nnz"
 * (coordinate). Entries: one per line, "re" (real), "k" (integer), "re im"
 * (complex) or nothing (pattern: the entry is 1); array entries in
 * column-major order (a symmetric file holds the lower triangle, column by
 * column); coordinate entries "i j [value]", 1-based, in any order, of a
 * symmetric file in either triangle, each position once (an entry and its
 * mirror are the same position). Every number must be finite.
 *
 * Every fault ends the read with one message naming the file and the line
 * (file:line: what), and nothing else is kept; a file that cannot be read
 * at all is named with the reason (file: what). The file is read once,
 * front to back, as a stream: "-" is the standard input (named "standard
 * input"), a pipe, a FIFO (whose open waits for a writer) or a device is
 * read as a regular file is, and a gzip stream, known by its first two
 * bytes whatever the name, is inflated as it arrives (a truncated or
 * corrupt one is refused as such, file and line named). A line
 * is at most 1 MiB and holds no NUL byte, and a matrix that does not fit
 * this process's memory is refused as such, not ended by an exception. */
#ifndef ZENTROVA_TAKAGI_TOOL_MATRIX_MARKET_H
#define ZENTROVA_TAKAGI_TOOL_MATRIX_MARKET_H

#include <string>
#include <vector>

#include <zentrova/complex.h>

namespace zentrova {

struct MarketMatrix {
    int n = 0;
    bool symmetric = false; /* declared symmetric in the banner */
    std::vector<Complex> A; /* n x n, column-major, both triangles */
};

/* Reads `path`. Returns true, or false with the message in *error. Refuses
 * an order whose dense storage, times `copies`, exceeds `memoryLimit`
 * bytes (the caller passes what the computation will hold), before any of
 * it is obtained. */
bool readMarket(const std::string &path, double copies, double memoryLimit, MarketMatrix *out,
                std::string *error);

/* A coordinate file's matrix kept sparse, in compressed columns, 0-based
 * (the arrays of zcstkkSparse, include/zentrova/zcstkk.h): a symmetric
 * file's entries in the lower triangle (uplo 'L'), a general file's where
 * they are (both triangles, 'A'), rows ascending in each column. */
struct MarketSparse {
    int n = 0;
    bool symmetric = false;        /* declared symmetric: one triangle held */
    std::vector<long long> colptr; /* n + 1 */
    std::vector<int> rowind;
    std::vector<Complex> values;
};

/* Reads `path` as readMarket does, into compressed columns: a coordinate
 * file as its entries (an explicit zero kept), an array file as its
 * nonzero entries (read dense first). Refuses, at the size line, a file
 * whose storage while it is read, with `perOrder` bytes for each unit of
 * the order (what the caller's computation will hold besides), exceeds
 * `memoryLimit` bytes. */
bool readMarketSparse(const std::string &path, double memoryLimit, double perOrder,
                      MarketSparse *out, std::string *error);

/* Reads a file of samples: one complex number a line, "re im", or "re"
 * alone for a real one (the two forms may mix); comment lines (a first
 * word beginning with %) and blank lines anywhere. Every number finite; at
 * least one sample. Messages as readMarket's. The count is known only at
 * the end, so memory is checked as the samples arrive: the read stops,
 * naming the line, once the samples' storage (with its growth) and
 * `perOrder` bytes for each unit of the order they make, (count + 1) / 2,
 * exceed `memoryLimit`. */
bool readSamples(const std::string &path, double memoryLimit, double perOrder,
                 std::vector<Complex> *out, std::string *error);

/* The text of an "array complex general" file of an n x m matrix, in two
 * parts so that a large one is written column by column: the banner and
 * size line, then each column of n entries, every number with %.17g. */
std::string marketArrayHead(int n, int m);
std::string marketArrayColumn(int n, const Complex *column);

/* The text of a "coordinate complex symmetric" file of the tridiagonal T
 * with diagonal a(1..n) and off-diagonal b(1..n-1): the n diagonal and
 * n-1 subdiagonal entries. */
std::string marketTridiagonal(int n, const Complex *a, const double *b);

}  // namespace zentrova

#endif
