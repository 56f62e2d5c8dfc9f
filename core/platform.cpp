#include "platform.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

void waitForKey() {
  std::fflush(stdout);
#ifdef _WIN32
  if (_isatty(_fileno(stdin))) _getch();
#else
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  char key = 0;
  [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
}

double wallClockSeconds() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count();
}

namespace {

// The one piece of state shared with a signal handler, which can do no more
// than set a flag of this type.
volatile std::sig_atomic_t receivedStopSignal = 0;

extern "C" void recordStopSignal(int signal) {
  if (receivedStopSignal == 0) receivedStopSignal = signal;
}

}  // namespace

#ifdef _WIN32
void catchStopSignals() {
  std::signal(SIGINT, recordStopSignal);
  std::signal(SIGTERM, recordStopSignal);
}
#else
void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = recordStopSignal;
  sigemptyset(&action.sa_mask);
  // Not restarted: a wait for a key ends on the signal (writes to regular files
  // are never interrupted). The second such signal takes the default action.
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Every later write to a closed standard output raises SIGPIPE again: keep
  // catching it, and let the write fail with EPIPE.
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}
#endif

int stopSignalReceived() { return receivedStopSignal; }
