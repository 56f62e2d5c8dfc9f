// flatfront: combustion front in a flat film, optionally on an inert substrate.
#include "program.h"
#include "run.h"

int main(int argc, char** argv) { return runProgram(flatfrontProgram, argc, argv); }
