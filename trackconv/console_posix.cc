// The POSIX side of the console: raw writes to descriptor 1 and the key wait on a terminal.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "trackconv/console.h"
#include "trackconv/ending_signals_posix.h"

namespace trackconv {
namespace {

constexpr auto kPauseBeforeKeyWait = std::chrono::milliseconds(150);

// Whether this process's group is the terminal's foreground job: a background job that touched
// the terminal's settings would be stopped, with nobody at the keyboard for it.
bool InForegroundOf(int terminal) { return tcgetpgrp(terminal) == getpgrp(); }

// Sets the terminal, also from a job sent to the background a moment ago: it is never stopped
// for it while its ending signals are held.
void SetTerminal(const termios& settings) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &previous);
  // TCSAFLUSH drops the keystrokes typed before the prompt appeared.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
  sigaction(SIGTTOU, &previous, nullptr);
}

class TerminalConsole final : public Console {
 public:
  TerminalConsole() : interactive_(isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {}

  void Write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  bool IsInteractive() const override { return interactive_ && InForegroundOf(STDIN_FILENO); }

  void WaitForKey() override {
    std::this_thread::sleep_for(kPauseBeforeKeyWait);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    // ISIG off too: Ctrl+C is a key here, and must not leave the terminal without echo.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    {
      // A signal that ends the run during the wait gives the terminal its settings back first.
      const EndingSignalsHeld held;
      if (!InForegroundOf(STDIN_FILENO)) return;  // sent to the background since the prompt
      ArmTerminalRestore(STDIN_FILENO, saved);
      SetTerminal(raw);
    }
    char key = 0;
    ssize_t got = 0;
    do {
      got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    // A read of 0 bytes (the terminal has gone) ends the wait as well.
    const EndingSignalsHeld held;
    SetTerminal(saved);
    DisarmTerminalRestore();
  }

 private:
  bool interactive_;
};

}  // namespace

Console& ProcessConsole() {
  static TerminalConsole console;
  return console;
}

}  // namespace trackconv
