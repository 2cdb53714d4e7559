#include "trackconv/ending_signals_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "trackconv/process.h"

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

// The clean-ups, changed only while the signals are held, read by the handler. A temporary
// file of each thread that saves (the songs of a batch are saved side by side) has a slot of
// its own; the handler, which may run in any thread, reads a slot's name only while its flag,
// set last and cleared first, says it is whole.
struct TemporarySlot {
  std::atomic<int> armed{0};
  int directory = -1;
  std::array<char, 64> name{};
};
constexpr std::size_t kTemporarySlots = 16;
static_assert(kTemporarySlots >= kMostBatchWorkers, "a batch worker's temporary file unguarded");
std::array<TemporarySlot, kTemporarySlots> temporaries;
std::atomic<unsigned> slotsTaken{0};
static_assert(std::atomic<int>::is_always_lock_free);

TemporarySlot& OwnSlot() {
  thread_local TemporarySlot& own = temporaries[slotsTaken.fetch_add(1) % kTemporarySlots];
  return own;
}

// Held by a thread while it holds the signals back to make, name or remove a temporary file,
// and taken by the handler before it cleans up: the handler may run in another thread, which
// the holding thread's held signals do not stop, and must not find a file made but not armed.
std::atomic_flag changingTemporaries = ATOMIC_FLAG_INIT;
thread_local int holdDepth = 0;

void TakeTemporariesLock() {
  while (changingTemporaries.test_and_set(std::memory_order_acquire)) {
  }
}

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
  TakeTemporariesLock();  // never given back: the process is ending
  for (TemporarySlot& slot : temporaries) {
    if (slot.armed.load(std::memory_order_acquire) != 0)
      unlinkat(slot.directory, slot.name.data(), 0);
  }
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
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
  if (holdDepth++ == 0) TakeTemporariesLock();
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (--holdDepth == 0) changingTemporaries.clear(std::memory_order_release);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ArmTemporaryFileRemoval(int directory, const char* name) {
  TemporarySlot& slot = OwnSlot();
  slot.armed.store(0, std::memory_order_release);
  slot.directory = directory;
  std::strncpy(slot.name.data(), name, slot.name.size() - 1);
  slot.armed.store(1, std::memory_order_release);
}

void DisarmTemporaryFileRemoval() { OwnSlot().armed.store(0, std::memory_order_release); }

void ArmTerminalRestore(int descriptor, const termios& settings) {
  terminalDescriptor = descriptor;
  terminalSettings = settings;
  terminalArmed = 1;
}

void DisarmTerminalRestore() { terminalArmed = 0; }

}  // namespace trackconv
