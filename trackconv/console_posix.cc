// The POSIX side of the console: raw writes to descriptor 1 and the key wait on a terminal.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "trackconv/console.h"

namespace trackconv {
namespace {

constexpr auto kPauseBeforeKeyWait = std::chrono::milliseconds(150);

class ProcessConsole final : public Console {
 public:
  ProcessConsole() : interactive_(isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {
    // A closed pipe on standard output must not end the run; its writes are dropped instead.
    signal(SIGPIPE, SIG_IGN);
  }

  void Write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  bool IsInteractive() const override { return interactive_; }

  void WaitForKey() override {
    // A terminal that hangs up during the wait ends the wait, not the program.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    std::this_thread::sleep_for(kPauseBeforeKeyWait);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
      sigaction(SIGHUP, &previous, nullptr);
      return;
    }
    termios raw = saved;
    // ISIG off too: Ctrl+C is a key here, and must not leave the terminal without echo.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops the keystrokes typed before the prompt appeared.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    char key = 0;
    ssize_t got = 0;
    do {
      got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    // A read of 0 bytes (end of input typed, or the terminal hung up) ends the wait as well.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    sigaction(SIGHUP, &previous, nullptr);
  }

 private:
  bool interactive_;
};

}  // namespace

std::unique_ptr<Console> OpenProcessConsole() { return std::make_unique<ProcessConsole>(); }

}  // namespace trackconv
