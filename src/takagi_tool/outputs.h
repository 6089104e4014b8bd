/* The output files of one run of ZentrovaTakagi, written as a set.
 *
 * Each output path names one of:
 *   - "-": the standard output, written in place;
 *   - a symbolic link: followed (link by link, up to kMaxLinks) to what it
 *     names, which is then the target; the link itself is kept;
 *   - a regular file, or a name not yet taken: written to a temporary file
 *     beside the target, ".NAME.zentrova-tmp-XXXXXX" (kTempInfix), renamed
 *     over NAME once every output of the run is complete; an existing
 *     file's mode is kept, a new one gets 0666 less the umask;
 *   - anything else (a FIFO, a character device): written in place, after
 *     the temporaries are complete and before they are renamed.
 *
 * A final name therefore never holds a partial file, and no file is
 * replaced unless every one is complete. A failed write, or SIGINT,
 * SIGTERM, SIGHUP or SIGQUIT during the run, removes every temporary (the
 * handler, which holds off all four while it runs, unlinks the registered
 * names, async-signal-safe, and only then restores the signal's default
 * action and raises it, so that a second signal cannot cut the clean-up
 * short and the run ends with the status of that signal); SIGPIPE and
 * SIGXFSZ are ignored, so that a
 * closed pipe or a file size limit fails the write (EPIPE, EFBIG) and the
 * same clean-up runs. Only kill -9 can leave a temporary behind, and its
 * name says what it is. */
#ifndef ZENTROVA_TAKAGI_TOOL_OUTPUTS_H
#define ZENTROVA_TAKAGI_TOOL_OUTPUTS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zentrova {

/* The part of a temporary file's name after ".NAME". */
extern const char *const kTempInfix;
/* Symbolic links followed from one output path before giving up. */
const int kMaxLinks = 40;

/* Where the bytes of one output go: buffered writes to a file descriptor;
 * the first failure is kept (errno in `why`) and later puts do nothing. */
class Sink {
public:
    explicit Sink(int fd) : fd_(fd) {}
    bool put(const char *data, size_t size);
    bool put(const std::string &s) { return put(s.data(), s.size()); }
    bool flush();
    int why = 0;

private:
    int fd_;
    std::string buffer_;
};

/* Whether every output path can be written, checked before any work: each
 * resolves to standard output, a writable file that is not a directory,
 * or a new name in a directory where this process can create files; no
 * two resolve to the same target. Returns true, or false with the message
 * (path: what) in *error. */
bool checkOutputs(const std::vector<std::string> &paths, std::string *error);

class OutputSet {
public:
    /* Fills a sink with one output's text; false on a failed put. */
    using Producer = std::function<bool(Sink &)>;

    OutputSet();
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;
    /* Removes the temporaries of a set not written. */
    ~OutputSet();

    /* One output, written by writeAll. */
    void add(const std::string &path, Producer produce);
    /* Writes the temporaries, then the outputs written in place, then
     * renames the temporaries together (catchable signals held off for
     * the renames). Returns true, or false with the message in *error and
     * no temporary left. */
    bool writeAll(std::string *error);

private:
    struct Output;
    bool writeTemporary(Output &o, std::string *error);
    bool writeInPlace(Output &o, std::string *error);
    bool renameAll(std::string *error);
    void removeTemporaries();

    std::vector<Output> outputs_;
};

}  // namespace zentrova

#endif
