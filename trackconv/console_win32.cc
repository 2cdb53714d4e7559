// The Windows side of the console: bytes to standard output as they are (every line already
// ends with CR LF), characters to a console, and the wait for one key at a console.

#include <windows.h>

#include <algorithm>
#include <new>
#include <string>

#include "trackconv/console.h"
#include "trackconv/console_keys_win32.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {
namespace {

constexpr DWORD kPauseBeforeKeyWaitMs = 150;

class WindowsConsole final : public Console {
 public:
  WindowsConsole()
      : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    outputIsConsole_ = GetConsoleMode(output_, &mode) != 0;
    interactive_ = GetConsoleMode(input_, &mode) && outputIsConsole_;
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
    Sleep(kPauseBeforeKeyWaitMs);
    DWORD saved = 0;
    if (!GetConsoleMode(input_, &saved)) return;
    FlushConsoleInputBuffer(input_);  // keys typed before the prompt do not count
    // No echo, no line editing, and Ctrl+C is a key like any other.
    SetConsoleMode(input_, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                       ENABLE_PROCESSED_INPUT));
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!ReadConsoleInputW(input_, &record, 1, &got) || got == 0) break;
      if (IsKeyPress(record)) break;
    }
    SetConsoleMode(input_, saved);
  }

 private:
  HANDLE input_;
  HANDLE output_;
  bool outputIsConsole_ = false;
  bool interactive_ = false;
};

}  // namespace

Console& ProcessConsole() {
  static WindowsConsole console;
  return console;
}

}  // namespace trackconv
