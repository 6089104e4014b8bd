/* The output files of one run of ZentrovaTakagi (outputs.h). */
#include "takagi_tool/outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zentrova {

const char *const kTempInfix = ".zentrova-tmp-";

namespace {

/* The buffer of a sink: large enough that W goes out in few writes. */
const size_t kSinkBuffer = size_t(1) << 16;
/* The longest NAME kept in a temporary's name, so that ".NAME" and the
 * infix and the six random letters stay within NAME_MAX (255). */
const size_t kMaxTempBase = 200;

/* The temporaries of the run, for the signal handler: names obtained
 * before they are registered and freed after they are taken out, so that
 * the handler only reads them and calls unlink. */
const int kMaxTemps = 8;
char *volatile gTemps[kMaxTemps];

/* The signals whose default action ends the process and that a handler
 * may catch. */
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTemporariesAndRaise(int sig)
{
    const int saved = errno;
    for (char *volatile &name : gTemps) {
        char *const n = name;
        if (n != nullptr)
            unlink(n);
    }
    errno = saved;
    /* Only now, with every temporary gone, the default action: a signal
     * that arrived meanwhile found the handler in place and, held by its
     * mask (every cleanup signal), waits. With SA_RESETHAND the kernel
     * would have reset the action as it delivered the first signal, before
     * the mask took effect, and a second one then ended the process before
     * the unlinks. The raised signal, held too, ends the process by its
     * default action as soon as the handler returns, with the status of a
     * death by that signal. */
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void installHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = removeTemporariesAndRaise;
    sa.sa_flags = 0;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCleanupSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kCleanupSignals) {
        struct sigaction old;
        /* A signal ignored by the parent (nohup) stays ignored. */
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void registerTemp(char *name)
{
    for (char *volatile &slot : gTemps)
        if (slot == nullptr) {
            slot = name;
            return;
        }
    /* More outputs than slots cannot happen (three at most); a name not
     * registered is still removed on every failure but a signal. */
}

void unregisterTemp(const char *name)
{
    for (char *volatile &slot : gTemps)
        if (slot == name)
            slot = nullptr;
}

/* The directory part of `path`: "." for a bare name. */
std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

/* What an output path comes to. */
struct Target {
    bool standardOutput = false;
    bool inPlace = false; /* not a regular file: written where it is */
    bool exists = false;
    std::string path; /* after the symbolic links */
    mode_t mode = 0;  /* of an existing regular file */
    dev_t dev = 0;    /* of an existing target */
    ino_t ino = 0;
};

std::string why(int error) { return std::strerror(error); }

/* A new file or a temporary in the directory of `path`: that directory
 * exists and lets this process create files in it. */
bool directoryUsable(const std::string &given, const std::string &path, std::string *error)
{
    const std::string dir = directoryOf(path);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        const int e = errno;
        *error = given + ": its directory " + dir +
                 (e == ENOENT ? std::string(" does not exist") : " cannot be used: " + why(e));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = given + ": " + dir + " is not a directory";
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = given + ": cannot create files in " + dir + ": " + why(errno);
        return false;
    }
    return true;
}

/* Resolves `given` (outputs.h). Returns true, or false with the message. */
bool resolve(const std::string &given, Target *t, std::string *error)
{
    if (given.empty()) {
        *error = "an output file name is empty";
        return false;
    }
    if (given == "-") {
        t->standardOutput = t->inPlace = t->exists = true;
        t->path = "standard output";
        return true;
    }
    std::string path = given;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            const int e = errno;
            if (e != ENOENT && e != ENOTDIR) {
                *error = given + ": cannot be used: " + why(e);
                return false;
            }
            /* ENOTDIR: a file where a directory should be; the check of
             * the directory says which. */
            t->path = path;
            return directoryUsable(given, path, error);
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            const ssize_t len = readlink(path.c_str(), buf.data(), buf.size());
            if (len < 0 || static_cast<size_t>(len) >= buf.size()) {
                *error = given + ": the symbolic link cannot be read: " +
                         why(len < 0 ? errno : ENAMETOOLONG);
                return false;
            }
            const std::string to(buf.data(), static_cast<size_t>(len));
            path = to[0] == '/' || path.find('/') == std::string::npos
                       ? to
                       : path.substr(0, path.rfind('/') + 1) + to;
            continue;
        }
        t->path = path;
        t->exists = true;
        t->dev = st.st_dev;
        t->ino = st.st_ino;
        if (S_ISDIR(st.st_mode)) {
            *error = given + ": is a directory";
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            t->mode = st.st_mode & 07777;
            return directoryUsable(given, path, error);
        }
        t->inPlace = true;
        if (access(path.c_str(), W_OK) != 0) {
            *error = given + ": cannot be written: " + why(errno);
            return false;
        }
        return true;
    }
    *error = given + ": cannot be used: " + why(ELOOP);
    return false;
}

/* Writes all of data to fd, through interruptions and short writes. */
bool writeFully(int fd, const char *data, size_t size, int *error)
{
    while (size > 0) {
        const ssize_t w = write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            *error = w < 0 ? errno : EIO;
            return false;
        }
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool Sink::put(const char *data, size_t size)
{
    if (why != 0)
        return false;
    if (buffer_.size() + size > kSinkBuffer && !flush())
        return false;
    if (size >= kSinkBuffer)
        return writeFully(fd_, data, size, &why);
    buffer_.append(data, size);
    return true;
}

bool Sink::flush()
{
    if (why != 0)
        return false;
    const bool ok = writeFully(fd_, buffer_.data(), buffer_.size(), &why);
    buffer_.clear();
    return ok;
}

bool checkOutputs(const std::vector<std::string> &paths, std::string *error)
{
    std::vector<Target> targets(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        if (!resolve(paths[k], &targets[k], error))
            return false;
        for (size_t j = 0; j < k; ++j) {
            const Target &a = targets[j], &b = targets[k];
            const bool same = a.standardOutput || b.standardOutput
                                  ? a.standardOutput && b.standardOutput
                              : a.exists && b.exists ? a.dev == b.dev && a.ino == b.ino
                                                     : a.path == b.path;
            if (same) {
                *error = paths[k] + ": the same file as " + paths[j] +
                         ": two outputs would leave only one";
                return false;
            }
        }
    }
    return true;
}

struct OutputSet::Output {
    std::string given; /* the path as the command line gave it */
    Producer produce;
    Target target;
    char *temp = nullptr; /* the temporary's name, registered while it exists */
};

OutputSet::OutputSet() { installHandlers(); }

OutputSet::~OutputSet() { removeTemporaries(); }

void OutputSet::add(const std::string &path, Producer produce)
{
    Output o;
    o.given = path;
    o.produce = std::move(produce);
    outputs_.push_back(std::move(o));
}

void OutputSet::removeTemporaries()
{
    for (Output &o : outputs_)
        if (o.temp != nullptr) {
            unlink(o.temp);
            unregisterTemp(o.temp);
            std::free(o.temp);
            o.temp = nullptr;
        }
}

bool OutputSet::writeTemporary(Output &o, std::string *error)
{
    /* Beside the target, so that the rename stays inside one file system
     * and is atomic. */
    const std::string &path = o.target.path;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string name = dir + "." + base.substr(0, kMaxTempBase) + kTempInfix + "XXXXXX";
    char *temp = strdup(name.c_str());
    if (temp == nullptr)
        throw std::bad_alloc();
    /* Registered before it exists, so that no signal can leave it. */
    registerTemp(temp);
    o.temp = temp;
    const int fd = mkstemp(temp);
    if (fd < 0) {
        *error = o.given + ": cannot create a temporary file beside it: " + why(errno);
        unregisterTemp(temp);
        std::free(temp);
        o.temp = nullptr;
        return false;
    }
    int e = 0;
    mode_t mode = o.target.mode;
    if (!o.target.exists) {
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
    }
    if (fchmod(fd, mode) != 0)
        e = errno;
    Sink sink(fd);
    if (e == 0 && !(o.produce(sink) && sink.flush()))
        e = sink.why != 0 ? sink.why : EIO;
    if (close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0) {
        *error = o.given + ": cannot be written: " + why(e);
        return false;
    }
    return true;
}

bool OutputSet::writeInPlace(Output &o, std::string *error)
{
    int fd = STDOUT_FILENO;
    if (!o.target.standardOutput) {
        /* A FIFO's open waits for a reader, as a shell's redirection does. */
        do
            fd = open(o.target.path.c_str(), O_WRONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            *error = o.given + ": cannot be opened: " + why(errno);
            return false;
        }
    }
    Sink sink(fd);
    int e = 0;
    if (!(o.produce(sink) && sink.flush()))
        e = sink.why != 0 ? sink.why : EIO;
    if (fd != STDOUT_FILENO && close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0) {
        *error = (o.target.standardOutput ? "standard output" : o.given) +
                 ": cannot be written: " + why(e);
        return false;
    }
    return true;
}

bool OutputSet::renameAll(std::string *error)
{
    sigset_t hold, old;
    sigemptyset(&hold);
    for (int sig : kCleanupSignals)
        sigaddset(&hold, sig);
    sigprocmask(SIG_BLOCK, &hold, &old);
    bool ok = true;
    for (Output &o : outputs_) {
        if (o.temp == nullptr)
            continue;
        if (std::rename(o.temp, o.target.path.c_str()) != 0) {
            *error = o.given + ": cannot be written: " + why(errno);
            ok = false;
            break;
        }
        unregisterTemp(o.temp);
        std::free(o.temp);
        o.temp = nullptr;
    }
    removeTemporaries();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

bool OutputSet::writeAll(std::string *error)
{
    for (Output &o : outputs_)
        if (!resolve(o.given, &o.target, error))
            return false;
    bool ok = true;
    for (Output &o : outputs_)
        if (ok && !o.target.inPlace)
            ok = writeTemporary(o, error);
    for (Output &o : outputs_)
        if (ok && o.target.inPlace)
            ok = writeInPlace(o, error);
    ok = ok && renameAll(error);
    removeTemporaries();
    return ok;
}

}  // namespace zentrova
