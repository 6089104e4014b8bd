// Helpers shared by the application's tests: running the built program,
// calling the run function in-process, and matching its output against a
// template in which numbers are placeholders.
#ifndef ZENTROVA_TEST_APP_SUPPORT_H
#define ZENTROVA_TEST_APP_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "app/run.h"
#include "capture.h"

namespace apptest {

const double kEps = std::ldexp(1.0, -53);

struct Outcome {
    std::string out, err;
    int status = -1;   // exit status, or -1 when the process did not exit normally
};

inline std::string slurp(std::FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    std::fclose(f);
    return s;
}

// Runs the built program with these arguments, standard output and standard
// error captured apart.
inline Outcome runProgram(const std::vector<std::string> &args)
{
    std::FILE *out = std::tmpfile(), *err = std::tmpfile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(ZENTROVA_EXE));
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        execv(ZENTROVA_EXE, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    o.out = slurp(out);
    o.err = slurp(err);
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return o;
}

// Calls the run function in this process; standard output captured.
inline Outcome runInProcess(const std::vector<std::string> &args)
{
    std::vector<std::string> storage{"Zentrova"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : storage)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Outcome o;
    o.out = captureStdout(
        [&] { o.status = zentrovaMain(static_cast<int>(storage.size()), argv.data()); });
    return o;
}

// The lines of a complete run, as templates: <t> stands for a "%5.2f" time,
// <e> for a "%1.3e" measure, <c> for the optional comparison line.
const std::string kBanner1 = "\n=================== Block Lanczos Algorithm ===================\n";
const std::string kTime1 = "\nBlock Lanczos tridiagonalization: <t> seconds\n";
const std::string kTriOrth = "\nError in orthogonality: <e>\n";
const std::string kFact = "Error in factorization: <e>\n";
const std::string kBanner2 = "\n=================== LAPACK Bidiagonalization ===================\n";
const std::string kTime2 = "\nBidiagonalization: <t> seconds\n";
const std::string kCompare = "<c>";
const std::string kOrthQ = "\nError in orthogonality of Q: <e>\n";
const std::string kOrthP = "Error in orthogonality of P: <e>\n";
const std::string kCompleteRun =
    kBanner1 + kTime1 + kTriOrth + kFact + kBanner2 + kTime2 + kCompare + kOrthQ + kOrthP + kFact;

// The whole of `text` matches the template `tmpl`.
inline bool matchesTemplate(const std::string &text, const std::string &tmpl)
{
    std::string re;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl.compare(i, 3, "<t>") == 0) {
            re += " *[0-9]+\\.[0-9]{2}";
            i += 2;
        } else if (tmpl.compare(i, 3, "<e>") == 0) {
            re += "[0-9]\\.[0-9]{3}e[-+][0-9]{2,3}";
            i += 2;
        } else if (tmpl.compare(i, 3, "<c>") == 0) {
            re += "(\nRun time comparison: Block Lanczos/Bidiagonalization = *[0-9]+\\.[0-9]%\n)?";
            i += 2;
        } else {
            if (std::string("\\^$.|?*+()[]{}").find(tmpl[i]) != std::string::npos)
                re += '\\';
            re += tmpl[i];
        }
    }
    return std::regex_match(text, std::regex(re));
}

// The values of the measure lines ("Error in ...: <value>"), in order.
inline std::vector<double> measures(const std::string &text)
{
    std::vector<double> v;
    std::regex line("Error in [a-zA-Z ]+: ([0-9]\\.[0-9]{3}e[-+][0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        v.push_back(std::strtod((*it)[1].str().c_str(), nullptr));
    return v;
}

}  // namespace apptest

#endif
