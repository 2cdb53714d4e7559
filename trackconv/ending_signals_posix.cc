#include "trackconv/ending_signals_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace trackconv {
namespace {

// Signals caught (SIGKILL and SIGSTOP cannot be); SIGPIPE and SIGXFSZ are ignored instead.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGIO,     SIGPWR, SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,    SIGSEGV,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The clean-ups, changed only while the signals are held, read by the handler.
volatile sig_atomic_t temporaryArmed = 0;
int temporaryDirectory = -1;
std::array<char, 64> temporaryName{};
volatile sig_atomic_t terminalArmed = 0;
int terminalDescriptor = -1;
termios terminalSettings{};

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kEndingSignals) sigaddset(&set, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

// Only async-signal-safe calls here.
void EndBySignal(int number) {
  if (temporaryArmed != 0) unlinkat(temporaryDirectory, temporaryName.data(), 0);
  if (terminalArmed != 0) {
    // Restored even from a background job, which would otherwise be stopped here.
    signal(SIGTTOU, SIG_IGN);
    tcsetattr(terminalDescriptor, TCSANOW, &terminalSettings);
  }
  signal(number, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, number);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(number);
}

void CatchUnlessIgnored(int number) {
  struct sigaction current {};
  if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  action.sa_mask = EndingSignalSet();  // one clean-up at a time
  sigaction(number, &action, nullptr);
}

}  // namespace

void InstallEndingSignalHandlers() {
  for (const int number : kEndingSignals) CatchUnlessIgnored(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) CatchUnlessIgnored(number);
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSignalSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void ArmTemporaryFileRemoval(int directory, const char* name) {
  temporaryDirectory = directory;
  std::strncpy(temporaryName.data(), name, temporaryName.size() - 1);
  temporaryArmed = 1;
}

void DisarmTemporaryFileRemoval() { temporaryArmed = 0; }

void ArmTerminalRestore(int descriptor, const termios& settings) {
  terminalDescriptor = descriptor;
  terminalSettings = settings;
  terminalArmed = 1;
}

void DisarmTerminalRestore() { terminalArmed = 0; }

}  // namespace trackconv
