#include "support/allocations.h"

namespace allocs {

namespace {

std::vector<std::string> lines(const char *routine, const std::vector<std::string> &what,
                               const char *end)
{
    std::vector<std::string> out;
    for (const auto &w : what)
        out.push_back(std::string(routine) + ": Malloc for " + w + " failed" + end);
    return out;
}

void append(std::vector<std::string> &to, const std::vector<std::string> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::vector<std::string> blkTriInitLines(int nb)
{
    std::vector<std::string> m = {"*A", "*Q", "*M", "**M_m"};
    m.insert(m.end(), nb, "M_m[i]->mat");
    m.insert(m.end(), {"*B", "**B_m"});
    m.insert(m.end(), nb - 1, "B_m[i]");
    m.insert(m.end(), {"*WCur", "**WCur_m"});
    m.insert(m.end(), nb, "WCur_m[i]");
    m.insert(m.end(), {"*WOld", "**WOld_m"});
    m.insert(m.end(), nb, "WOld_m[i]");
    m.insert(m.end(), {"*R", "R->mat", "*Work1", "Work1->mat", "*Work2", "Work2->mat", "*Probe",
                       "Probe->mat"});
    return lines("blkTriInit", m, "\n");
}

std::vector<std::string> wrapperInitLines()
{
    return lines("wrapperInit", {"*mat", "*tau", "*work"}, ".\n");
}

std::vector<std::string> lanTriInitLines()
{
    return lines("lanTriInit",
                 {"*p", "*a", "*b", "*wOld_m", "*wOld", "*wCur_m", "*wCur", "*r", "r_m", "*workZ",
                  "*workZ_m", "*workD", "*workD_m", "*up", "*low", "*probe_m"},
                 "\n");
}

std::vector<std::string> zcstrdLines(int nb)
{
    std::vector<std::string> all = blkTriInitLines(nb);
    append(all, wrapperInitLines());
    append(all, lanTriInitLines());
    return all;
}

}  // namespace allocs
