#pragma once
// Console output in DOS style: every line ends with CR LF, and nothing goes to standard error.

#include <string_view>

namespace trackconv {

/// Where a run's text goes, and whether a person sits at it.
class Console {
 public:
  virtual ~Console() = default;

  /// Writes text as it stands; a refused or partial write is not noticed.
  virtual void Write(std::string_view text) = 0;

  /// True when standard input and standard output are both a terminal; settled at start.
  virtual bool IsInteractive() const = 0;

  /// Discards keystrokes already waiting, then waits for one more without echoing it.
  virtual void WaitForKey() = 0;

  void WriteLine(std::string_view text = {});
};

/// Another console's output, with nobody at it: for runs that must never wait for a key.
class QuietConsole final : public Console {
 public:
  explicit QuietConsole(Console& output) : output_(output) {}
  void Write(std::string_view text) override { output_.Write(text); }
  bool IsInteractive() const override { return false; }
  void WaitForKey() override {}

 private:
  Console& output_;
};

/// The process's own standard input and output; made without asking for memory.
Console& ProcessConsole();

}  // namespace trackconv
