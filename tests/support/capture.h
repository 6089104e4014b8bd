// Captures what a piece of code writes to standard output (printf included).
#ifndef ZENTROVA_TEST_CAPTURE_H
#define ZENTROVA_TEST_CAPTURE_H

#include <cstdio>
#include <functional>
#include <string>

std::string captureStdout(const std::function<void()> &body);

// Everything in a temporary file from its start; closes the file.
std::string readAndClose(std::FILE *f);

#endif
