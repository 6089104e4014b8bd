/* Matrix Market reading and writing for ZentrovaTakagi (matrix_market.h).
 * The reader goes line by line, keeps the number of the line it is on for
 * its messages, and stores into the dense matrix only after the size line
 * has been checked against the memory limit. */
#include "takagi_tool/matrix_market.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <zlib.h>

namespace zentrova {

namespace {

/* The longest line read, in bytes without its newline: far above any
 * line of a matrix (a complex entry with its indices takes under 100), and
 * small enough that a file of one endless line (a binary file, a stream of
 * zeros) ends the read with a message instead of growing without bound. */
const size_t kMaxLine = size_t(1) << 20;
/* The reader's chunk of the file. */
const size_t kChunk = size_t(1) << 16;

/* The two bytes that open every gzip stream (RFC 1952). */
const unsigned char kGzipMagic[2] = {0x1f, 0x8b};
/* inflateInit2's window bits for a gzip stream: the largest window (15),
 * plus 16 for the gzip wrapper and its CRC-32 check. */
const int kGzipWindowBits = 15 + 16;

/* The reader's position: the open file, its name and the line number. The
 * file is read once, front to back, in chunks (a pipe or a FIFO cannot be
 * read twice, nor mapped, nor measured beforehand): a gzip stream, known by
 * its first two bytes, is inflated as it arrives, its members one after
 * another as gzip writes them. */
struct Reader {
    int fd = -1;
    bool ownsFd = true; /* not the standard input */
    std::string path;   /* as the messages name it */
    std::string kind;   /* what the file should be, for the message of a long line */
    long line = 0;
    std::string *error = nullptr;
    std::vector<char> buffer = std::vector<char>(kChunk);
    size_t begin = 0, end = 0; /* the unread part of buffer */
    bool atEnd = false;
    bool failed = false;  /* a fault recorded in *error: the first one stands */
    bool started = false; /* the first bytes have been read and looked at */
    bool gzip = false;
    z_stream z{};
    bool zOpen = false;     /* z initialized */
    bool zEnded = true;     /* between members: the last one ended */
    bool rawAtEnd = false;  /* the compressed bytes are all read */
    std::vector<char> raw;  /* compressed bytes read, not yet inflated */
    long long inflated = 0; /* bytes the stream has given, for a message */

    Reader() = default;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader()
    {
        if (zOpen)
            inflateEnd(&z);
        if (fd >= 0 && ownsFd)
            close(fd);
    }
    bool fail(const std::string &what, long at = -1)
    {
        if (!failed)
            *error = path + ":" + std::to_string(at >= 0 ? at : line) + ": " + what;
        failed = true;
        return false;
    }
    /* The next line into *text, without its newline; false at the end of
     * the file or on a fault (then *error is set and `failed` true). */
    bool getLine(std::string *text)
    {
        text->clear();
        bool any = false;
        for (;;) {
            if (begin == end) {
                if (atEnd || !refill())
                    return any && !failed;
            }
            any = true;
            const char *from = buffer.data() + begin;
            const void *nl = std::memchr(from, '\n', end - begin);
            const size_t take =
                nl ? static_cast<size_t>(static_cast<const char *>(nl) - from) : end - begin;
            if (text->size() + take > kMaxLine)
                return fail("the line is longer than " + std::to_string(kMaxLine) + " bytes: not " +
                                kind,
                            line + 1);
            text->append(from, take);
            begin += take;
            if (nl) {
                ++begin;
                return true;
            }
        }
    }
    /* The next line that is neither blank nor (when `comments`) a comment,
     * a line whose first word begins with %, "%" alone included; false at
     * the end of the file or on a fault (`failed`). */
    bool next(std::vector<std::string> *tokens, bool comments)
    {
        std::string text;
        while (getLine(&text)) {
            ++line;
            if (text.find('\0') != std::string::npos)
                return fail("a NUL byte: not a text file");
            split(text, tokens);
            if (tokens->empty() || (comments && (*tokens)[0][0] == '%'))
                continue;
            return true;
        }
        return false;
    }

private:
    /* The words of a line, separated by blanks (space, tab, CR, VT, FF). */
    static void split(const std::string &text, std::vector<std::string> *tokens)
    {
        tokens->clear();
        const char *const blanks = " \t\r\v\f";
        for (size_t at = text.find_first_not_of(blanks); at != std::string::npos;) {
            const size_t stop = text.find_first_of(blanks, at);
            tokens->push_back(text.substr(at, stop - at));
            at = stop == std::string::npos ? stop : text.find_first_not_of(blanks, stop);
        }
    }
    /* Up to `size` bytes of the file into `to`: the count, 0 at its end, or
     * -1 on a fault (recorded). */
    ssize_t readSome(char *to, size_t size)
    {
        for (;;) {
            const ssize_t got = read(fd, to, size);
            if (got >= 0)
                return got;
            if (errno == EINTR)
                continue;
            fail(std::string("cannot be read: ") + std::strerror(errno), line + 1);
            return -1;
        }
    }
    /* The first bytes, at least the two of the gzip magic unless the file
     * is shorter: a plain file's stay in `buffer`, a gzip stream's go to
     * `raw` for the inflation. */
    bool start()
    {
        started = true;
        size_t have = 0;
        while (have < sizeof kGzipMagic) {
            const ssize_t got = readSome(buffer.data() + have, buffer.size() - have);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            have += static_cast<size_t>(got);
        }
        gzip = have >= sizeof kGzipMagic &&
               std::memcmp(buffer.data(), kGzipMagic, sizeof kGzipMagic) == 0;
        if (!gzip) {
            begin = 0;
            end = have;
            if (have == 0)
                atEnd = true;
            return have > 0;
        }
        raw.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have));
        if (inflateInit2(&z, kGzipWindowBits) != Z_OK)
            throw std::bad_alloc();
        zOpen = true;
        zEnded = false;
        z.next_in = reinterpret_cast<Bytef *>(raw.data());
        z.avail_in = static_cast<uInt>(raw.size());
        return inflateMore();
    }
    /* The next inflated bytes into `buffer`; false at the stream's end or
     * on a fault (a corrupt or truncated stream, recorded). */
    bool inflateMore()
    {
        for (;;) {
            if (z.avail_in == 0 && !rawAtEnd) {
                raw.resize(kChunk);
                const ssize_t got = readSome(raw.data(), raw.size());
                if (got < 0) {
                    atEnd = true;
                    return false;
                }
                rawAtEnd = got == 0;
                z.next_in = reinterpret_cast<Bytef *>(raw.data());
                z.avail_in = static_cast<uInt>(got);
            }
            if (z.avail_in == 0 && rawAtEnd) {
                atEnd = true;
                if (zEnded)
                    return false;
                return fail("the gzip stream is truncated (it ends after " +
                                std::to_string(inflated) + " bytes of its data)",
                            line + 1);
            }
            if (zEnded) {
                /* Another member follows the one that ended, or data that
                 * is no gzip at all (its first byte tells most of it). */
                if (z.next_in[0] != kGzipMagic[0] ||
                    (z.avail_in > 1 && z.next_in[1] != kGzipMagic[1])) {
                    atEnd = true;
                    return fail("the gzip stream is followed by data that is not gzip (after " +
                                    std::to_string(inflated) + " bytes of its data)",
                                line + 1);
                }
                inflateReset(&z);
                zEnded = false;
            }
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            const size_t made = buffer.size() - z.avail_out;
            inflated += static_cast<long long>(made);
            if (status == Z_STREAM_END) {
                zEnded = true;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                atEnd = true;
                return fail(std::string("the gzip stream is corrupt: ") +
                                (z.msg != nullptr ? z.msg : "invalid data") + " (after " +
                                std::to_string(inflated) + " bytes of its data)",
                            line + 1);
            }
            if (made > 0) {
                begin = 0;
                end = made;
                return true;
            }
        }
    }
    bool refill()
    {
        if (!started)
            return start();
        if (gzip)
            return inflateMore();
        const ssize_t got = readSome(buffer.data(), buffer.size());
        if (got > 0) {
            begin = 0;
            end = static_cast<size_t>(got);
            return true;
        }
        atEnd = true;
        return false;
    }
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/* A whole token as a finite double. */
bool toDouble(const std::string &token, double *x)
{
    errno = 0;
    char *end = nullptr;
    *x = std::strtod(token.c_str(), &end);
    return end != token.c_str() && *end == '\0' && std::isfinite(*x);
}

/* A whole token as an integer in [least, most]. */
bool toIndex(const std::string &token, long long least, long long most, long long *k)
{
    errno = 0;
    char *end = nullptr;
    *k = std::strtoll(token.c_str(), &end, 10);
    return end != token.c_str() && *end == '\0' && errno == 0 && *k >= least && *k <= most;
}

/* The field of the entries: how many numbers follow the indices. */
enum class Field { Real, Integer, Complex, Pattern };

struct Banner {
    bool coordinate = false, symmetric = false;
    Field field = Field::Real;
};

bool readBanner(Reader &r, Banner *b)
{
    std::vector<std::string> t;
    if (!r.next(&t, false))
        return r.fail("empty file: expected the line %%MatrixMarket matrix ...", 1);
    if (r.line != 1 || lower(t[0]) != "%%matrixmarket")
        return r.fail("the first line must begin with %%MatrixMarket");
    if (t.size() != 5 || lower(t[1]) != "matrix")
        return r.fail("expected %%MatrixMarket matrix FORMAT FIELD SYMMETRY");
    const std::string format = lower(t[2]), field = lower(t[3]), symmetry = lower(t[4]);
    if (format != "array" && format != "coordinate")
        return r.fail("format '" + t[2] + "' is neither array nor coordinate");
    if (field != "real" && field != "integer" && field != "complex" && field != "pattern")
        return r.fail("field '" + t[3] + "' is not supported (real, integer, complex or pattern)");
    if (symmetry == "hermitian")
        return r.fail("symmetry '" + t[4] +
                      "' is not supported (general or symmetric): the Takagi factorization "
                      "needs A = A^T; for a Hermitian matrix (A = A^H) use an eigendecomposition "
                      "(a Hermitian eigensolver)");
    if (symmetry != "general" && symmetry != "symmetric")
        return r.fail("symmetry '" + t[4] + "' is not supported (general or symmetric)");
    b->coordinate = format == "coordinate";
    b->field = field == "integer"   ? Field::Integer
               : field == "complex" ? Field::Complex
               : field == "pattern" ? Field::Pattern
                                    : Field::Real;
    b->symmetric = symmetry == "symmetric";
    /* A pattern file lists positions only; the format defines it for the
     * coordinate format alone. */
    if (b->field == Field::Pattern && !b->coordinate)
        return r.fail("field 'pattern' needs the coordinate format, not array");
    return true;
}

/* The value of an entry from its tokens t[first ..]: none for a pattern
 * file (the entry is 1), one integer, one real or two (re, im). */
bool readValue(Reader &r, const Banner &b, const std::vector<std::string> &t, size_t first,
               Complex *z)
{
    const size_t numbers = b.field == Field::Pattern ? 0 : b.field == Field::Complex ? 2 : 1;
    const size_t want = first + numbers;
    if (t.size() != want)
        return r.fail("expected " + std::to_string(want) + " numbers on an entry line, found " +
                      std::to_string(t.size()));
    *z = Complex{1.0, 0.0};
    if (b.field == Field::Pattern)
        return true;
    if (b.field == Field::Integer) {
        long long k = 0;
        if (!toIndex(t[first], std::numeric_limits<long long>::min(),
                     std::numeric_limits<long long>::max(), &k))
            return r.fail("'" + t[first] + "' is not an integer (the field is integer)");
        *z = Complex{static_cast<double>(k), 0.0};
        return true;
    }
    double im = 0.0;
    if (!toDouble(t[first], &z->re) || (b.field == Field::Complex && !toDouble(t[first + 1], &im)))
        return r.fail("not a finite number");
    z->im = im;
    return true;
}

void store(MarketMatrix *m, long long i, long long j, Complex z)
{
    const size_t n = static_cast<size_t>(m->n);
    m->A[static_cast<size_t>(i) + n * static_cast<size_t>(j)] = z;
    m->A[static_cast<size_t>(j) + n * static_cast<size_t>(i)] = z;
}

bool readArray(Reader &r, const Banner &b, MarketMatrix *m)
{
    const int n = m->n;
    std::vector<std::string> t;
    for (int j = 0; j < n; ++j)
        for (int i = b.symmetric ? j : 0; i < n; ++i) {
            if (!r.next(&t, true))
                return r.fail("the file ends before entry (" + std::to_string(i + 1) + ", " +
                                  std::to_string(j + 1) + ")",
                              r.line + 1);
            Complex z{};
            if (!readValue(r, b, t, 0, &z))
                return false;
            m->A[static_cast<size_t>(i) + static_cast<size_t>(n) * j] = z;
            if (b.symmetric)
                store(m, i, j, z);
        }
    return true;
}

/* Entry k (0-based) of the `count` of a coordinate file of order n: its
 * 0-based position, in the lower triangle for a symmetric file, and its
 * value. t is the caller's scratch for the words of the line. */
bool readEntry(Reader &r, const Banner &b, int n, long long k, long long count,
               std::vector<std::string> *t, long long *i, long long *j, Complex *z)
{
    if (!r.next(t, true))
        return r.fail("the file ends after " + std::to_string(k) + " of " + std::to_string(count) +
                          " entries",
                      r.line + 1);
    if (t->size() < 2 || !toIndex((*t)[0], 1, n, i) || !toIndex((*t)[1], 1, n, j))
        return r.fail("row and column indices must be integers from 1 to " + std::to_string(n));
    if (!readValue(r, b, *t, 2, z))
        return false;
    --*i, --*j;
    if (b.symmetric && *i < *j)
        std::swap(*i, *j);
    return true;
}

bool readCoordinate(Reader &r, const Banner &b, long long count, MarketMatrix *m)
{
    const int n = m->n;
    /* Positions seen, as the lower-triangle position for a symmetric file. */
    std::vector<bool> seen(static_cast<size_t>(n) * n, false);
    std::vector<std::string> t;
    for (long long k = 0; k < count; ++k) {
        long long i = 0, j = 0;
        Complex z{};
        if (!readEntry(r, b, n, k, count, &t, &i, &j, &z))
            return false;
        const size_t at = static_cast<size_t>(i) + static_cast<size_t>(n) * j;
        if (seen[at])
            return r.fail("a second entry for position (" + std::to_string(i + 1) + ", " +
                          std::to_string(j + 1) + ")");
        seen[at] = true;
        if (b.symmetric)
            store(m, i, j, z);
        else
            m->A[at] = z;
    }
    return true;
}

/* Opens `path` for r: "-" is the standard input; a FIFO's open waits for
 * a writer, as a shell's redirection does (the first open does not wait,
 * so that the kind is taken from the file opened and a directory is
 * refused at once). A regular file, a pipe, a FIFO, a socket or a device
 * is read once as a stream; a device that never ends (/dev/zero) ends the
 * read at the bound on a line. */
bool openInput(const std::string &path, Reader &r)
{
    if (path == "-") {
        r.fd = STDIN_FILENO;
        r.ownsFd = false;
        r.path = "standard input";
    } else {
        r.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (r.fd < 0) {
        *r.error = path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(r.fd, &st) != 0) {
        *r.error = r.path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *r.error = r.path + ": is a directory, not " + r.kind;
        return false;
    }
    if (S_ISFIFO(st.st_mode) && r.ownsFd) {
        close(r.fd);
        do
            r.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (r.fd < 0 && errno == EINTR);
        if (r.fd < 0) {
            *r.error = path + ": cannot be opened: " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const int flags = fcntl(r.fd, F_GETFL);
    if (flags < 0 || fcntl(r.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *r.error = r.path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

/* The size line after the banner: rows (= columns, at least 1) and, for a
 * coordinate file, the entries, no more than the positions the file can
 * hold. */
bool readSize(Reader &r, const Banner &b, long long *rows, long long *count)
{
    std::vector<std::string> t;
    if (!r.next(&t, true))
        return r.fail("the file ends before the size line", r.line + 1);
    const size_t want = b.coordinate ? 3 : 2;
    long long cols = 0;
    *count = 0;
    if (t.size() != want || !toIndex(t[0], 0, std::numeric_limits<long long>::max(), rows) ||
        !toIndex(t[1], 0, std::numeric_limits<long long>::max(), &cols) ||
        (b.coordinate && !toIndex(t[2], 0, std::numeric_limits<long long>::max(), count)))
        return r.fail(std::string("the size line must be ") +
                      (b.coordinate ? "'rows columns entries'" : "'rows columns'") +
                      ", nonnegative integers");
    if (*rows != cols)
        return r.fail("the matrix is " + std::to_string(*rows) + " x " + std::to_string(cols) +
                      ", not square");
    if (*rows < 1)
        return r.fail("the matrix is empty");
    /* In floating point: the order is not bounded yet, its square may
     * exceed a long long. */
    const double order = static_cast<double>(*rows);
    const double most = b.symmetric ? 0.5 * order * (order + 1.0) : order * order;
    if (b.coordinate && static_cast<double>(*count) > most)
        return r.fail(std::to_string(*count) + " entries cannot fit a " +
                      (b.symmetric ? std::string("symmetric ") : std::string()) +
                      "matrix of order " + std::to_string(*rows));
    return true;
}

/* The largest order taken: its indices and counts stay within an int. */
const long long kLargestOrder = std::numeric_limits<int>::max() / 2;

/* The refusal of a file that declares more than the memory holds. */
bool tooLarge(Reader &r, const std::string &what, double bytes)
{
    return r.fail(what + " needs about " +
                  std::to_string(static_cast<long long>(bytes / 1048576.0)) +
                  " MiB, more than this machine's memory");
}

/* The dense matrix of a file whose banner and size line have been read. */
bool readDense(Reader &r, const Banner &b, long long rows, long long count, double copies,
               double memoryLimit, MarketMatrix *m)
{
    const double bytes = static_cast<double>(rows) * static_cast<double>(rows) * sizeof(Complex);
    if (rows > kLargestOrder || bytes * copies > memoryLimit)
        return tooLarge(r, "order " + std::to_string(rows), bytes * copies);
    m->n = static_cast<int>(rows);
    m->symmetric = b.symmetric;
    m->A.assign(static_cast<size_t>(rows) * rows, Complex{0.0, 0.0});
    return b.coordinate ? readCoordinate(r, b, count, m) : readArray(r, b, m);
}

/* The end of a file after its entries: nothing but comments and blanks. */
bool readEnd(Reader &r)
{
    std::vector<std::string> t;
    if (r.next(&t, true))
        return r.fail("more entries than the size line declares");
    return !r.failed;
}

/* readMarket once the file is open. */
bool readOpen(Reader &r, double copies, double memoryLimit, MarketMatrix *out)
{
    Banner b;
    long long rows = 0, count = 0;
    if (!readBanner(r, &b) || !readSize(r, b, &rows, &count))
        return false;
    MarketMatrix m;
    if (!readDense(r, b, rows, count, copies, memoryLimit, &m) || !readEnd(r))
        return false;
    *out = std::move(m);
    return true;
}

/* An entry of a coordinate file on its way into compressed columns. */
struct Triplet {
    int i, j;
    long line; /* where the file gave it, for the message on a repeat */
    Complex z;
};

/* Bytes a coordinate entry takes while it is read: the triplet, then its
 * row index and value in the columns. */
const double kSparseEntryBytes = sizeof(Triplet) + sizeof(int) + sizeof(Complex);

/* The entries of a symmetric file in the lower triangle, of a general one
 * where they are, into *m; a position given twice is refused with the line
 * of its second entry. */
bool readTriplets(Reader &r, const Banner &b, long long count, MarketSparse *m)
{
    const int n = m->n;
    std::vector<Triplet> e;
    e.reserve(static_cast<size_t>(count));
    std::vector<std::string> t;
    for (long long k = 0; k < count; ++k) {
        long long i = 0, j = 0;
        Complex z{};
        if (!readEntry(r, b, n, k, count, &t, &i, &j, &z))
            return false;
        e.push_back(Triplet{static_cast<int>(i), static_cast<int>(j), r.line, z});
    }
    /* Column by column, rows ascending; a stable sort keeps a repeat after
     * the entry it repeats. */
    std::stable_sort(e.begin(), e.end(), [](const Triplet &x, const Triplet &y) {
        return x.j != y.j ? x.j < y.j : x.i < y.i;
    });
    for (size_t q = 1; q < e.size(); ++q)
        if (e[q].i == e[q - 1].i && e[q].j == e[q - 1].j)
            return r.fail("a second entry for position (" + std::to_string(e[q].i + 1) + ", " +
                              std::to_string(e[q].j + 1) + ")",
                          std::max(e[q].line, e[q - 1].line));
    m->colptr.assign(static_cast<size_t>(n) + 1, 0);
    m->rowind.resize(e.size());
    m->values.resize(e.size());
    for (size_t q = 0; q < e.size(); ++q) {
        ++m->colptr[static_cast<size_t>(e[q].j) + 1];
        m->rowind[q] = e[q].i;
        m->values[q] = e[q].z;
    }
    for (int j = 0; j < n; ++j)
        m->colptr[static_cast<size_t>(j) + 1] += m->colptr[static_cast<size_t>(j)];
    return true;
}

/* The nonzero entries of an array file, the lower triangle of a symmetric
 * one, in compressed columns. */
void compress(const MarketMatrix &d, MarketSparse *m)
{
    const int n = d.n;
    m->colptr.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) {
        for (int i = d.symmetric ? j : 0; i < n; ++i) {
            const Complex z = d.A[static_cast<size_t>(i) + static_cast<size_t>(n) * j];
            if (z.re != 0.0 || z.im != 0.0) {
                m->rowind.push_back(i);
                m->values.push_back(z);
            }
        }
        m->colptr[static_cast<size_t>(j) + 1] = static_cast<long long>(m->rowind.size());
    }
}

/* readMarketSparse once the file is open. */
bool readSparseOpen(Reader &r, double memoryLimit, double perOrder, MarketSparse *out)
{
    Banner b;
    long long rows = 0, count = 0;
    if (!readBanner(r, &b) || !readSize(r, b, &rows, &count))
        return false;
    MarketSparse m;
    m.n = static_cast<int>(rows);
    m.symmetric = b.symmetric;
    /* The entries while they are read (an array file dense, then its
     * compressed copy of at most the same size) and the caller's share. */
    const double order = static_cast<double>(rows);
    const double bytes = (b.coordinate ? static_cast<double>(count) * kSparseEntryBytes
                                       : 2.0 * order * order * sizeof(Complex)) +
                         order * (sizeof(long long) + perOrder);
    if (rows > kLargestOrder || bytes > memoryLimit)
        return tooLarge(r,
                        "order " + std::to_string(rows) +
                            (b.coordinate ? " with " + std::to_string(count) + " entries" : ""),
                        bytes);
    if (b.coordinate) {
        if (!readTriplets(r, b, count, &m) || !readEnd(r))
            return false;
    } else {
        MarketMatrix d;
        if (!readDense(r, b, rows, 0, 2.0, memoryLimit, &d) || !readEnd(r))
            return false;
        compress(d, &m);
    }
    *out = std::move(m);
    return true;
}

/* readSamples once the file is open. */
bool readSamplesOpen(Reader &r, double memoryLimit, double perOrder, std::vector<Complex> *out)
{
    std::vector<Complex> c;
    std::vector<std::string> t;
    while (r.next(&t, true)) {
        Complex z{};
        if (t.size() > 2)
            return r.fail("expected one sample, 're' or 're im', found " +
                          std::to_string(t.size()) + " numbers");
        if (!toDouble(t[0], &z.re) || (t.size() == 2 && !toDouble(t[1], &z.im)))
            return r.fail("not a finite number");
        const double count = static_cast<double>(c.size() + 1);
        const double bytes =
            count * sizeof(Complex) * 2.0 + std::floor((count + 1.0) / 2.0) * perOrder;
        if (bytes > memoryLimit)
            return tooLarge(r,
                            perOrder > 0.0 ? "the computation of order " +
                                                 std::to_string(static_cast<long long>(
                                                     std::floor((count + 1.0) / 2.0))) +
                                                 " on these samples"
                                           : std::string("the samples"),
                            bytes);
        c.push_back(z);
    }
    if (r.failed)
        return false;
    if (c.empty())
        return r.fail("no samples", r.line + 1);
    *out = std::move(c);
    return true;
}

/* What a Matrix Market file and a file of samples are, for the messages. */
const char *const kMarketKind = "a Matrix Market file";
const char *const kSamplesKind = "a file of samples";

/* One of the readers on `path` (openInput), its allocation failure
 * reported with the line reached. */
template <class Read>
bool readFile(const std::string &path, const char *kind, std::string *error, Read read)
{
    Reader r;
    r.path = path;
    r.kind = kind;
    r.error = error;
    try {
        return openInput(path, r) && read(r);
    } catch (const std::bad_alloc &) {
        /* The dense matrix (within the memory check, but more than this
         * process may take under its limits) or a line's words. */
        *error = r.path + ":" + std::to_string(r.line) +
                 ": not enough memory to read the matrix (the limits of this process are "
                 "lower than what the file declares)";
        return false;
    }
}

}  // namespace

bool readMarket(const std::string &path, double copies, double memoryLimit, MarketMatrix *out,
                std::string *error)
{
    return readFile(path, kMarketKind, error,
                    [&](Reader &r) { return readOpen(r, copies, memoryLimit, out); });
}

bool readMarketSparse(const std::string &path, double memoryLimit, double perOrder,
                      MarketSparse *out, std::string *error)
{
    return readFile(path, kMarketKind, error,
                    [&](Reader &r) { return readSparseOpen(r, memoryLimit, perOrder, out); });
}

bool readSamples(const std::string &path, double memoryLimit, double perOrder,
                 std::vector<Complex> *out, std::string *error)
{
    return readFile(path, kSamplesKind, error,
                    [&](Reader &r) { return readSamplesOpen(r, memoryLimit, perOrder, out); });
}

std::string marketArrayHead(int n, int m)
{
    return "%%MatrixMarket matrix array complex general\n" + std::to_string(n) + " " +
           std::to_string(m) + "\n";
}

std::string marketArrayColumn(int n, const Complex *column)
{
    std::string s;
    char buf[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%.17g %.17g\n", column[i].re, column[i].im);
        s += buf;
    }
    return s;
}

std::string marketTridiagonal(int n, const Complex *a, const double *b)
{
    std::string s = "%%MatrixMarket matrix coordinate complex symmetric\n";
    s += "% the tridiagonal T of A = U T U^T: diagonal a, off-diagonal b (real)\n";
    s += std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(2 * n - 1) + "\n";
    char buf[96];
    for (int k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%d %d %.17g %.17g\n", k + 1, k + 1, a[k].re, a[k].im);
        s += buf;
        if (k + 1 < n) {
            std::snprintf(buf, sizeof buf, "%d %d %.17g 0\n", k + 2, k + 1, b[k]);
            s += buf;
        }
    }
    return s;
}

}  // namespace zentrova
