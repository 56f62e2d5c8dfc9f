// The two services the programs need from the operating system: waiting for one
// key press at the console, and a wall clock for the duration of a run.
#pragma once

// Waits for one key press, without echo, when standard input is an interactive
// terminal. Returns at once otherwise, so that scripted and batch runs never block.
// Flushes standard output first so that the prompt is visible.
void waitForKey();

// Calendar time in seconds since the epoch, with sub-second resolution.
double wallClockSeconds();

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE no longer kill the process:
// they are recorded, for the run to stop at the end of its current time step
// with every line in its file. A second SIGINT, SIGTERM or SIGHUP kills at once.
void catchStopSignals();

// The number of the first stop signal received since catchStopSignals, or 0.
int stopSignalReceived();
