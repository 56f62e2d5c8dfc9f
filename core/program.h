// What makes a program of the family: its geometry and the table of every text
// it prints or writes, in its own language (single-byte Windows-1252). The core
// never asks which executable it runs in; it asks the Program it was given.
#pragma once

#include <array>

#include "simulation.h"

inline constexpr int reportRowCount = 49;

struct Texts {
  const char* programName;  // the executable's name, for --help and --version

  // Usage text, one puts() per line; usageLineCount entries are used.
  std::array<const char*, 6> usage;
  int usageLineCount;

  const char* openFailed;      // "%s": the parameter file cannot be opened
  const char* nameRefused;     // "%s": the parameter file name cannot serve for the outputs
  const char* logExtension;    // printed as a line: a parameter file named *.log
  const char* cannotCreate;    // "%s": an output file cannot be created
  const char* noMemory;        // the grid does not fit in memory
  const char* invalidValue;    // "%d %s %s": line, file name, value of a refused parameter

  const char* evolutionFileName;   // time-evolution file, in the output folder
  const char* evolutionHeader;     // its first line
  const char* frontHeader;         // first line of PropFont.dat
  const char* noConvergence;       // "%d": 0-based step that hit the iteration limit
  const char* snapshotLog;         // "%s %lg %lg": file, seconds, mean conversion
  const char* snapshotConsole;     // "%s": file
  const char* snapshotDropped;     // "%lg": seconds; log line when no file number is left
  const char* snapshotHeader;      // "%.3lf": mean conversion
  const char* frontNotice;         // printed as a line when the first front is found
  const char* duration;            // "%d %d %d": hours, minutes, seconds
  const char* normalEnd;           // printed as a line
  const char* keyPrompt;           // printed as a line

  // Parameter report, indexed by row number 1..49; nullptr where this program
  // prints no such row.
  std::array<const char*, reportRowCount + 1> report;
};

struct Program {
  Geometry geometry;
  const Texts& texts;
};

extern const Program flatfrontProgram;
extern const Program roundfrontProgram;
