#include "help.h"

#ifndef FRONT_VERSION
#define FRONT_VERSION "unknown"
#endif

void printHelp(const Program& program, std::FILE* out) {
  const char* name = program.texts.programName;
  std::fprintf(out,
               "usage: %s [OPTIONS] PARAMETER_FILE\n"
               "\n"
               "Simulates a combustion front in a %s sample described by PARAMETER_FILE.\n"
               "Every output file is written beside PARAMETER_FILE.\n"
               "\n"
               "options:\n"
               "  -h, --help     print this help and exit\n"
               "  --version      print the version and exit\n"
               "  --integrator NAME  time integrator: fixed-point (the default: backward Euler with\n"
               "                 fixed-point iteration and an adaptive step) or cvode (variable-order\n"
               "                 BDF with error control, SUNDIALS CVODE; lines 3 and 26 then do not apply)\n"
               "  --rtol X       cvode: relative tolerance (default 1e-6)\n"
               "  --atol X       cvode: absolute tolerance of the dimensionless temperature and\n"
               "                 transformed fraction (default 1e-10)\n"
               "\n"
               "exit status: 0 normal end, 1 failure, 2 bad command line, 128+N killed by signal N\n",
               name, program.geometry == Geometry::slab ? "flat" : "cylindrical");
}

void printVersion(const Program& program, std::FILE* out) {
  std::fprintf(out, "%s %s\n", program.texts.programName, FRONT_VERSION);
}
