// roundfront: combustion front in a cylindrical core inside an inert shell.
#include "program.h"
#include "run.h"

int main(int argc, char** argv) { return runProgram(roundfrontProgram, argc, argv); }
