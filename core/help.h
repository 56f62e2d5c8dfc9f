// The texts a user asks for on the command line: the help (the argument, the
// options, the exit statuses and where the outputs go) and the version.
#pragma once

#include <cstdio>

#include "program.h"

void printHelp(const Program& program, std::FILE* out);
void printVersion(const Program& program, std::FILE* out);
