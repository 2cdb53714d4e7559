#pragma once
// Signals whose default action ends the process. A run that has made a temporary file or put
// the terminal into raw mode arms a clean-up; if such a signal arrives, the handler carries the
// clean-up out and then ends the process by that same signal, as the default action would. The
// Windows side's console events (console_break_win32.h) use the same verbs.

#include <signal.h>
#include <termios.h>

namespace trackconv {

/// Catches every ending signal that is not ignored at start (a signal ignored by the caller,
/// such as SIGHUP under nohup, stays ignored).
void InstallEndingSignalHandlers();

/// Holds the ending signals back while it lives, so a clean-up is armed or disarmed together
/// with the change it undoes; a signal that arrives meanwhile is delivered afterwards, and a
/// handler running in another thread waits until the change is done.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// The file `name` (at most 63 bytes) in the open directory is removed if a signal ends the run;
/// each thread arms and disarms its own.
void ArmTemporaryFileRemoval(int directory, const char* name);
void DisarmTemporaryFileRemoval();

/// The terminal gets `settings` back if a signal ends the run.
void ArmTerminalRestore(int descriptor, const termios& settings);
void DisarmTerminalRestore();

}  // namespace trackconv
