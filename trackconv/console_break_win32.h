#pragma once
// Ctrl+C, Ctrl+Break and closing the console end a run on Windows. The temporary output file is
// registered here while it exists, so the handler can remove it first. The same verbs as the
// POSIX side's ending signals (ending_signals_posix.h): hold the events, arm, disarm.

#include <windows.h>

#include <functional>
#include <string>

namespace trackconv {

/// Ends the run on the console's events, after removing the temporary file.
void InstallConsoleBreakHandler();

/// Held while the temporary file is made, closed, placed or removed, and around each of the
/// calls below, so the handler sees it either before or after the change.
class EndingEventsHeld {
 public:
  EndingEventsHeld();
  ~EndingEventsHeld();
  EndingEventsHeld(const EndingEventsHeld&) = delete;
  EndingEventsHeld& operator=(const EndingEventsHeld&) = delete;
};

/// The temporary file is open: should the run be ended, it is marked to go when its handle
/// closes (Windows deletes no open file).
void ArmTemporaryFileRemoval(HANDLE file, const std::wstring& path);
/// The temporary file is closed: should the run be ended, it is deleted by name.
void ArmClosedTemporaryFileRemoval();
/// The temporary file is gone or has become the target.
void DisarmTemporaryFileRemoval();

/// What the handler does first, with the events held: the armed temporary file goes (an open
/// one once its handle closes, Windows deleting no open file).
void RemoveArmedTemporaryFile();

/// Called when a console event ends the run, after the temporary file is removed and with the
/// events held for good (no file is saved any more); nullptr for none.
void SetLastWords(const std::function<void()>* lastWords);

}  // namespace trackconv
