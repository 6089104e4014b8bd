/*
 * Works out how many bytes the process may still allocate and refuses a run that needs more.
 * readMemoryFigures collects raw figures from /proc, getrlimit and the cgroup files,
 * availableMemory reduces them to the smallest headroom, and memoryFits compares that with the
 * need. Throughout, a negative number means "unknown" or "no limit", while 0 means that nothing is
 * left, so the two must not be mixed up. Nothing is cached: each check reads the system again.
 */
#include "common/memory_limit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "linalg/blas_threads.h"

namespace zentrova {

namespace {

const double kKiB = 1024.0;
const double kMiB = 1024.0 * 1024.0;
const double kGiB = 1024.0 * 1024.0 * 1024.0;

// The first line of a file, or "" when it cannot be read.
std::string firstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return "";
    return line;
}

// The number of "<key> <value> kB" in a /proc file, in bytes; negative if
// absent.
double procKiB(const char *path, const char *key)
{
    std::ifstream in(path);
    std::string line;
    // The key is matched as a prefix and must include its colon. strtod skips the blanks and stops
    // at "kB": "VmSize:   41040 kB" gives 41040 * 1024 = 42024960.
    const size_t len = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, len, key) == 0)
            return std::strtod(line.c_str() + len, nullptr) * kKiB;
    return -1.0;
}

// A field of /proc/self/mountinfo with its octal escapes (\040 for a blank)
// decoded.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs three more characters, which the bound on i ensures. "a\040b" becomes "a
        // b": 040 octal is 32, and i skips the digits.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Whether a comma-separated list holds `word`.
bool listHolds(const std::string &list, const char *word)
{
    // Whole items are compared, so "memory" is found in "cpu,memory" but not in
    // "memory_recursiveprot".
    std::stringstream s(list);
    std::string item;
    while (std::getline(s, item, ','))
        if (item == word)
            return true;
    return false;
}

// The files of a cgroup at `path` in a hierarchy mounted at `mountPoint`
// (the mount showing the hierarchy from `mountRoot` down), and of every
// cgroup above it up to the mount's top.
void cgroupChain(const std::string &mountPoint, const std::string &mountRoot, std::string path,
                 const char *limitName, const char *usageName, std::vector<CgroupFiles> *out)
{
    // The process's path counts from the hierarchy's root, but the mount may show only a subtree.
    // With mountRoot "/box", "/box/job" lies at "/job" under the mount point.
    if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0)
        path = path.substr(mountRoot.size());
    // Turns "/" into the empty path, which stands for the mount's top and ends the loop below.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    for (;;) {
        const std::string dir = mountPoint + path + "/";
        out->push_back({dir + limitName, dir + usageName});
        if (path.empty())
            break;
        // Drops the last component: "/a/b" gives "/a", then "". The path gets shorter on each
        // pass, so the loop ends.
        const size_t cut = path.rfind('/');
        path.resize(cut == std::string::npos ? 0 : cut);
    }
}

std::string fileText(const char *path)
{
    // A file that cannot be opened yields an empty text, from which cgroupMemoryFiles finds no
    // cgroups.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The headroom a limit leaves, or `current` when it is no tighter.
double tighter(double current, double limit, double used)
{
    if (limit < 0.0)
        return current;
    // Use above the limit gives 0, not a negative number, which would read as "no limit". With
    // current 8, limit 10 and used 3 the result is 7.
    const double room = limit > used ? limit - used : 0.0;
    return current < 0.0 || room < current ? room : current;
}

double rlimitBytes(rlim_t limit)
{
    // An unlimited resource must become negative here, or its huge value would count as a real
    // limit.
    return limit == RLIM_INFINITY ? -1.0 : static_cast<double>(limit);
}

}  // namespace

std::vector<CgroupFiles> cgroupMemoryFiles(const std::string &procCgroup,
                                           const std::string &mountInfo)
{
    std::string v2Path, v1Path;
    bool inV2 = false, inV1 = false;
    std::istringstream cgroups(procCgroup);
    std::string line;
    while (std::getline(cgroups, line)) {
        // A line reads "id:controllers:path". In "4:memory:/a/b", a is 1 and b is 8. Only the
        // first two colons split it, so a path may contain colons. The test on a keeps a + 1 from
        // wrapping round to 0.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        // Cgroup v2 is the entry with id 0 and no controllers, as in "0::/job". Both kinds can
        // occur together, so each has its own path and flag.
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            v2Path = path;
            inV2 = true;
        } else if (listHolds(controllers, "memory")) {
            v1Path = path;
            inV1 = true;
        }
    }
    std::vector<CgroupFiles> files;
    std::istringstream mounts(mountInfo);
    while (std::getline(mounts, line)) {
        // The number of optional fields before " - " varies, so the parts on either side are
        // parsed separately. Blanks inside paths are escaped and cannot imitate the separator.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, dev, root, mountPoint, fsType, source, options;
        if (!(head >> id >> parent >> dev >> root >> mountPoint) || !(tail >> fsType >> source))
            continue;
        tail >> options;
        if (fsType == "cgroup2" && inV2) {
            // Unescaping has to wait until the line is split, since a decoded blank would break
            // the fields apart.
            cgroupChain(unescape(mountPoint), unescape(root), v2Path, "memory.max",
                        "memory.current", &files);
            // Clearing the flag makes the first matching mount the only one used, so a hierarchy
            // mounted twice is not listed twice.
            inV2 = false;
        } else if (fsType == "cgroup" && inV1 && listHolds(options, "memory")) {
            cgroupChain(unescape(mountPoint), unescape(root), v1Path, "memory.limit_in_bytes",
                        "memory.usage_in_bytes", &files);
            inV1 = false;
        }
    }
    return files;
}

double cgroupLimitBytes(const std::string &text)
{
    const char *s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    // strtod would also accept "inf" or a sign, so the text must start with a digit; this rejects
    // "max" too.
    if (*s < '0' || *s > '9')
        return -1.0;
    char *end = nullptr;
    const double v = std::strtod(s, &end);
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    // Anything but blanks after the number voids it: "4096\n" gives 4096, "4096x" gives -1.
    return *end == '\0' ? v : -1.0;
}

double availableMemory(const MemoryFigures &f)
{
    // MemAvailable is already a headroom, so it starts the minimum with no use subtracted.
    double avail = f.memAvailable >= 0.0 ? f.memAvailable : -1.0;
    avail = tighter(avail, rlimitBytes(f.addressLimit), f.addressUsed);
    avail = tighter(avail, rlimitBytes(f.dataLimit), f.dataUsed);
    for (const CgroupMemory &c : f.cgroups)
        avail = tighter(avail, cgroupLimitBytes(c.limit), c.usage);
    return avail;
}

MemoryFigures readMemoryFigures()
{
    MemoryFigures f;
    f.memAvailable = procKiB("/proc/meminfo", "MemAvailable:");
    if (f.memAvailable < 0.0) {
        // Fallback when /proc gives no MemAvailable: the free physical pages. sysconf returns -1
        // on failure, hence the sign tests, and the product is formed in double so that it cannot
        // overflow a long.
        const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0)
            f.memAvailable = static_cast<double>(pages) * static_cast<double>(size);
    }
    struct rlimit r;
    // The soft limit is the one the kernel enforces. If the call fails, the field keeps its
    // unlimited default.
    if (getrlimit(RLIMIT_AS, &r) == 0)
        f.addressLimit = r.rlim_cur;
    if (getrlimit(RLIMIT_DATA, &r) == 0)
        f.dataLimit = r.rlim_cur;
    f.addressUsed = procKiB("/proc/self/status", "VmSize:");
    f.dataUsed = procKiB("/proc/self/status", "VmData:");
    /* Without /proc the use is not known: a limit then counts whole. */
    if (f.addressUsed < 0.0)
        f.addressUsed = 0.0;
    if (f.dataUsed < 0.0)
        f.dataUsed = 0.0;
    for (const CgroupFiles &c :
         cgroupMemoryFiles(fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo"))) {
        CgroupMemory m;
        m.limit = firstLine(c.limit);
        // A cgroup whose limit file is missing or unreadable is left out; the root cgroup of v2,
        // for one, has no memory.max. A limit of "max" is kept and drops out later in
        // cgroupLimitBytes.
        if (!m.limit.empty()) {
            // An unreadable usage file parses as 0, so that limit counts whole.
            m.usage = std::strtod(firstLine(c.usage).c_str(), nullptr);
            f.cgroups.push_back(m);
        }
    }
    return f;
}

double processMemoryAvailable() { return availableMemory(readMemoryFigures()); }

double blasReserveBytes()
{
    const int threads = blasThreads();
    // A thread count below 1 still reserves one buffer; 4 threads reserve 512 MiB.
    return kBlasBufferBytes * (threads > 1 ? threads : 1);
}

std::string memoryRefusal(const char *program, long long n, double need, double available,
                          bool perProcess)
{
    // The need picks the unit for both figures so that they compare directly: 3 GiB needed with
    // 512 MiB left prints 3.0 GiB and 0.5 GiB.
    const bool gib = need >= kGiB;
    const double unit = gib ? kGiB : kMiB;
    const char *name = gib ? "GiB" : "MiB";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s: a run of order %lld needs about %.1f %s of memory%s, but only %.1f %s "
                  "are available.\n",
                  program, n, need / unit, name, perProcess ? " per process" : "",
                  (available > 0.0 ? available : 0.0) / unit, name);
    return buf;
}

bool memoryFits(std::FILE *out, const char *program, long long n, double need, double held)
{
    const double avail = processMemoryAvailable();
    // The unknown case is tested first, because adding `held` to -1 would make it look like a real
    // figure. `held` is added back because the process's use already includes it: need 10, held 4
    // and avail 7 fits, as 10 <= 11.
    if (avail < 0.0 || need <= avail + held)
        return true;
    std::fputs(memoryRefusal(program, n, need, avail + held).c_str(), out);
    std::fflush(out);
    return false;
}

}  // namespace zentrova
