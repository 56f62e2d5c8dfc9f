// The run driver shared by both programs: command line, output file names,
// start-up, the time loop and the run end. It owns the record, the profiles and
// every file for the whole run.
#pragma once

#include "program.h"

// Runs the program on the parameter file named by argv[1]. Returns the exit
// status: 0 after a run that reached its normal end, 1 on every failure.
int runProgram(const Program& program, int argc, char** argv);
