// Name generators for the parameterized suites, so that every CTest name is
// readable and the same in every build (never a printed value: no byte dump,
// no address). Each returns what GoogleTest accepts: letters, digits and
// underscores.
#ifndef ZENTROVA_TEST_NAMES_H
#define ZENTROVA_TEST_NAMES_H

#include <gtest/gtest.h>

#include <string>

namespace names {

// The row's own `name` field (tables of named rows).
struct ByName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return std::string(info.param.name);
    }
};

// "n8p2" for a row with fields n and p.
struct ByShape {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return "n" + std::to_string(info.param.n) + "p" + std::to_string(info.param.p);
    }
};

// A prefix and the integer parameter: Prefixed("n") names 33 "n33".
struct Prefixed {
    const char *prefix;
    std::string operator()(const ::testing::TestParamInfo<int> &info) const
    {
        return prefix + std::to_string(info.param);
    }
};

// The allocation that a failure line names, as a test name: "Malloc for
// *wOld_m failed" gives "wOld_m", "Malloc for R->mat failed" "R_mat",
// "Malloc for M_m[i]->mat failed" "M_m_i_mat".
std::string allocationName(const std::string &line);

}  // namespace names

#endif
