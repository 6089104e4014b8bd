#include "support/capture.h"

#include <cstdio>
#include <unistd.h>

std::string captureStdout(const std::function<void()> &body)
{
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    body();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    return readAndClose(tmp);
}

std::string readAndClose(std::FILE *f)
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
