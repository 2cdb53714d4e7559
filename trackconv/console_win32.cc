// The Windows side of the console: bytes to standard output as they are (every line already
// ends with CR LF), characters to a console, and the wait for one key at a console.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "trackconv/console.h"
#include "trackconv/console_calls_win32.h"
#include "trackconv/console_keys_win32.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {
namespace {

constexpr DWORD kPauseBeforeKeyWaitMs = 150;

const ConsoleCalls kHostCalls{
    .getConsoleMode = GetConsoleMode,
    .setConsoleMode = SetConsoleMode,
    .flushConsoleInputBuffer = FlushConsoleInputBuffer,
    .readConsoleInput = ReadConsoleInputW,
    .sleep = Sleep,
};

class WindowsConsole final : public Console {
 public:
  WindowsConsole(HANDLE input, HANDLE output) : input_(input), output_(output) {
    DWORD mode = 0;
    // A key is waited for only where both sides are the console: a failure whose report goes
    // to a file is not one a person at the keyboard reads.
    outputIsConsole_ = ActiveConsoleCalls().getConsoleMode(output_, &mode) != 0;
    interactive_ = ActiveConsoleCalls().getConsoleMode(input_, &mode) && outputIsConsole_;
  }

  void Write(std::string_view text) override {
    // A console shows bytes in its own code page: text beyond ASCII (a file's name in the
    // listing) reaches it as the characters it names. Redirected output stays bytes.
    if (outputIsConsole_ && !IsAscii(text) && WriteCharacters(text)) return;
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteFile(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
          written == 0) {
        return;
      }
      text.remove_prefix(written);
    }
  }

  bool IsInteractive() const override { return interactive_; }

  static bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }

  // Writes UTF-8 text as UTF-16 characters; false where it cannot (no memory for the copy).
  bool WriteCharacters(std::string_view text) {
    std::wstring wide;
    try {
      wide = WideFromUtf8(text);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(output_, rest.data(), static_cast<DWORD>(rest.size()), &written,
                         nullptr) ||
          written == 0) {
        return true;
      }
      rest.remove_prefix(written);
    }
    return true;
  }

  void WaitForKey() override {
    const ConsoleCalls& calls = ActiveConsoleCalls();
    calls.sleep(kPauseBeforeKeyWaitMs);
    DWORD saved = 0;
    if (!calls.getConsoleMode(input_, &saved)) return;
    calls.flushConsoleInputBuffer(input_);  // keys typed before the prompt do not count
    // No echo, no line editing, and Ctrl+C is a key like any other.
    calls.setConsoleMode(input_, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                             ENABLE_PROCESSED_INPUT));
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!calls.readConsoleInput(input_, &record, 1, &got) || got == 0) break;
      if (IsKeyPress(record)) break;
    }
    calls.setConsoleMode(input_, saved);
  }

 private:
  HANDLE input_;
  HANDLE output_;
  bool outputIsConsole_ = false;
  bool interactive_ = false;
};

}  // namespace

ConsoleCalls& ActiveConsoleCalls() {
  static ConsoleCalls active = kHostCalls;
  return active;
}

const ConsoleCalls& HostConsoleCalls() { return kHostCalls; }

std::unique_ptr<Console> MakeWindowsConsole(HANDLE input, HANDLE output) {
  return std::make_unique<WindowsConsole>(input, output);
}

Console& ProcessConsole() {
  static WindowsConsole console(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
  return console;
}

}  // namespace trackconv
