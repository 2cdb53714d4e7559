#include "trackconv/ending_signals_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "trackconv/process.h"

namespace trackconv {
namespace {

// Signals another process sends, caught (SIGKILL and SIGSTOP cannot be); SIGPIPE and SIGXFSZ
// are ignored instead.
constexpr int kSignalsFromOutside[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Signals a thread brings on itself; held back they would end the process without a clean-up.
constexpr int kFaults[] = {SIGSYS, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};

// A clean-up slot for each thread that saves (the songs of a batch are saved side by side),
// taken when the thread first holds its clean-ups and given back when it ends. Its lock is held
// while the thread changes its temporary file; the signal thread takes every slot's lock before
// it cleans up, so it never finds a file made but not armed. A handler, which cannot wait,
// reads a slot's name only while its flag, set last and cleared first, says it is whole.
struct TemporarySlot {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> taken{false};
  std::atomic<int> armed{0};
  int directory = -1;
  std::array<char, 64> name{};
};
// Every worker, the main thread, and room for threads ending while others start.
constexpr std::size_t kTemporarySlots = kMostBatchWorkers + 8;
std::array<TemporarySlot, kTemporarySlots> temporaries;
static_assert(std::atomic<int>::is_always_lock_free);

// A thread's claim on a slot, for as long as the thread lives.
class SlotLease {
 public:
  SlotLease() {
    for (TemporarySlot& slot : temporaries) {
      if (!slot.taken.exchange(true)) {
        slot_ = &slot;
        return;
      }
    }
    // More threads save at once than a batch ever starts: they share the last slot, which
    // still keeps each change whole.
    slot_ = &temporaries.back();
  }
  ~SlotLease() {
    slot_->armed.store(0, std::memory_order_release);
    slot_->taken.store(false);
  }
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;
  TemporarySlot& slot() { return *slot_; }

 private:
  TemporarySlot* slot_;
};

TemporarySlot& OwnSlot() {
  thread_local SlotLease lease;
  return lease.slot();
}

thread_local int holdDepth = 0;

volatile sig_atomic_t terminalArmed = 0;
int terminalDescriptor = -1;
termios terminalSettings{};

sigset_t caughtFromOutside;  // filled once, before any thread starts
bool anyCaughtFromOutside = false;
bool signalThreadRunning = false;
std::atomic<bool> signalTaken{false};  // the signal thread is ending the run

pthread_mutex_t lastWordsLock = PTHREAD_MUTEX_INITIALIZER;
const std::function<void()>* lastWords = nullptr;

// Only async-signal-safe calls here: a handler runs it too.
void CleanUp() {
  for (TemporarySlot& slot : temporaries) {
    if (slot.armed.load(std::memory_order_acquire) != 0)
      unlinkat(slot.directory, slot.name.data(), 0);
  }
  if (terminalArmed != 0) {
    // Restored even from a background job, which would otherwise be stopped here.
    signal(SIGTTOU, SIG_IGN);
    tcsetattr(terminalDescriptor, TCSANOW, &terminalSettings);
  }
}

// Ends the process as the signal's default action does.
void EndBy(int number) {
  signal(number, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, number);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(number);
}

void EndBySignal(int number) {
  CleanUp();
  EndBy(number);
}

// The last words write to the screen, which may take nothing (a pipe nobody reads, a terminal
// stopped with Ctrl+S) and hold the thread that writes there, and so the screen's lock, for
// good. A screen that has taken nothing for this long ends the run without them, its temporary
// files gone already; one that takes what it is given (a file, a pipe that is read) is waited
// for, however busy the machine.
constexpr int kBlockedScreenMilliseconds = 500;
constexpr int kScreenLookMilliseconds = 50;

void* EndWhenTheScreenTakesNothing(void* signal) {
  int blocked = 0;
  while (blocked < kBlockedScreenMilliseconds) {
    pollfd screen{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&screen, 1, kScreenLookMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    const bool takes = ready > 0 && (screen.revents & POLLOUT) != 0;
    blocked = takes ? 0 : blocked + kScreenLookMilliseconds;
    if (takes) {
      const timespec pause{0, kScreenLookMilliseconds * 1'000'000L};
      nanosleep(&pause, nullptr);
    }
  }
  EndBy(static_cast<int>(reinterpret_cast<std::intptr_t>(signal)));
  return nullptr;
}

void* TakeSignals(void*) {
  int number = 0;
  while (sigwait(&caughtFromOutside, &number) != 0) {
  }
  signalTaken.store(true);
  // Held for good: the process is ending, and no thread may change a temporary file any more.
  for (TemporarySlot& slot : temporaries) pthread_mutex_lock(&slot.lock);
  holdDepth = 1;
  CleanUp();
  pthread_mutex_lock(&lastWordsLock);
  if (lastWords != nullptr) {
    // Where no thread can be had to end the run in time, the words are not risked.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t timer;
    if (pthread_create(&timer, &attributes, EndWhenTheScreenTakesNothing,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(number))) == 0) {
      (*lastWords)();
    }
    pthread_attr_destroy(&attributes);
  }
  EndBy(number);
  return nullptr;
}

sigset_t AllCaught() {
  sigset_t set = caughtFromOutside;
  for (const int number : kFaults) sigaddset(&set, number);
  return set;
}

// Whether the signal is caught: not where the caller had it ignored.
bool CatchUnlessIgnored(int number) {
  struct sigaction current {};
  if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = EndBySignal;
  sigfillset(&action.sa_mask);  // one clean-up at a time
  sigaction(number, &action, nullptr);
  return true;
}

}  // namespace

void InstallEndingSignalHandlers() {
  sigemptyset(&caughtFromOutside);
  const auto catchFromOutside = [](int number) {
    if (!CatchUnlessIgnored(number)) return;
    sigaddset(&caughtFromOutside, number);
    anyCaughtFromOutside = true;
  };
  for (const int number : kSignalsFromOutside) catchFromOutside(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) catchFromOutside(number);
  for (const int number : kFaults) CatchUnlessIgnored(number);
}

bool TakeEndingSignalsInOneThread() {
  // Nothing to take where no signal from outside is caught (all ignored by the caller).
  if (signalThreadRunning || !anyCaughtFromOutside) return true;
  // Held back here first, so every thread started from now on holds them back too.
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &caughtFromOutside, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  signalThreadRunning = pthread_create(&thread, &attributes, TakeSignals, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!signalThreadRunning) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return signalThreadRunning;
}

// The signals are held back in this thread for a handler; with the signal thread running
// (set before any worker starts), the lock alone holds it back.
EndingSignalsHeld::EndingSignalsHeld() : masked_(!signalThreadRunning) {
  if (masked_) {
    const sigset_t set = AllCaught();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  if (holdDepth++ == 0) pthread_mutex_lock(&OwnSlot().lock);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  if (--holdDepth == 0) pthread_mutex_unlock(&OwnSlot().lock);
  if (masked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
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

void AwaitTheSignalThreadsEnding() {
  if (!signalThreadRunning) return;
  sigset_t pending;
  sigemptyset(&pending);
  bool signalCame = signalTaken.load();
  if (!signalCame && sigpending(&pending) == 0) {
    for (int number = 1; number < NSIG && !signalCame; ++number) {
      signalCame =
          sigismember(&caughtFromOutside, number) == 1 && sigismember(&pending, number) == 1;
    }
  }
  if (!signalCame) return;
  // Held back in this thread as in every other: the signal thread ends the process.
  for (;;) pause();
}

void SetLastWords(const std::function<void()>* words) {
  pthread_mutex_lock(&lastWordsLock);
  lastWords = words;
  pthread_mutex_unlock(&lastWordsLock);
}

}  // namespace trackconv
