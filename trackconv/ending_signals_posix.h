#pragma once
// Signals whose default action ends the process. A run that has made a temporary file or put
// the terminal into raw mode arms a clean-up; if such a signal arrives, the clean-up is carried
// out and the process then ends by that same signal, as the default action would. The Windows
// side's console events (console_break_win32.h) use the same verbs.
//
// A run of one thread takes the signals in a handler. Before a batch starts its workers, the
// signals sent from outside (Ctrl+C, kill, a hang-up) are held back in every thread and taken by
// one thread of their own instead, which can wait, without spinning, for a worker that is
// making, naming or removing a temporary file. Faults (SIGSEGV and its kin) arise in the thread
// that caused them, which cannot be waited for: their handler removes what is armed.

#include <signal.h>
#include <termios.h>

#include <functional>

namespace trackconv {

/// Catches every ending signal that is not ignored at start (a signal ignored by the caller,
/// such as SIGHUP under nohup, stays ignored).
void InstallEndingSignalHandlers();

/// From now on the signals sent from outside are taken by a thread of their own, for a process
/// about to start threads that save side by side. False where no thread could be started: the
/// handler goes on taking them, which is safe only while this one thread saves.
bool TakeEndingSignalsInOneThread();

/// Holds the clean-ups back while it lives, so one is armed or disarmed together with the change
/// it undoes: a signal that arrives meanwhile is acted on afterwards, and the thread taking the
/// signals waits until the change is done.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  bool masked_;
  sigset_t previous_;
};

/// The file `name` (at most 63 bytes) in the open directory is removed if a signal ends the run;
/// each thread arms and disarms its own.
void ArmTemporaryFileRemoval(int directory, const char* name);
void DisarmTemporaryFileRemoval();

/// The terminal gets `settings` back if a signal ends the run.
void ArmTerminalRestore(int descriptor, const termios& settings);
void DisarmTerminalRestore();

/// Where a signal sent from outside has come for the signal thread, taken already or not yet
/// (a busy machine may not have run it), waits for that thread to end the process; returns at
/// once otherwise. A caller must hold no lock the last words take.
void AwaitTheSignalThreadsEnding();

/// Called when a signal taken by the signal thread ends the run, after the clean-ups, with every
/// thread's clean-ups held for good (no file is saved any more); nullptr for none. Only the
/// signal thread calls it: a handler may not.
void SetLastWords(const std::function<void()>* lastWords);

}  // namespace trackconv
