#include "support/names.h"

#include <cctype>

namespace names {

std::string allocationName(const std::string &line)
{
    const std::string from = "Malloc for ", to = " failed";
    const size_t begin = line.find(from);
    const size_t start = begin == std::string::npos ? 0 : begin + from.size();
    const size_t end = line.find(to, start);
    const std::string what = line.substr(start, end == std::string::npos ? end : end - start);
    std::string name;
    for (char c : what) {
        const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        if (word)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "unnamed" : name;
}

}  // namespace names
