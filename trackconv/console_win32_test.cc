#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "trackconv/console_calls_win32.h"

namespace trackconv {
namespace {

const HANDLE kKeyboard = reinterpret_cast<HANDLE>(0x10);
const HANDLE kScreen = reinterpret_cast<HANDLE>(0x20);
constexpr DWORD kCookedMode = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT |
                              ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE;

// A console as the calls see it: what was typed before the prompt, what after, its mode.
struct StandInConsole {
  bool keyboardIsConsole = true;
  bool screenIsConsole = true;
  DWORD mode = kCookedMode;
  std::deque<INPUT_RECORD> buffer;      // what was typed before the prompt, until flushed
  std::deque<INPUT_RECORD> typedAfter;  // reaches the buffer once it is flushed
  std::vector<std::string> calls;
  std::vector<DWORD> modesWhileReading;
  std::vector<INPUT_RECORD> read;
};
StandInConsole console;

ConsoleCalls StandInCalls() {
  ConsoleCalls calls{};
  calls.getConsoleMode = [](HANDLE handle, LPDWORD mode) -> BOOL {
    const bool isConsole = handle == kKeyboard ? console.keyboardIsConsole
                                               : handle == kScreen && console.screenIsConsole;
    if (!isConsole) return FALSE;
    *mode = console.mode;
    return TRUE;
  };
  calls.setConsoleMode = [](HANDLE, DWORD mode) -> BOOL {
    console.calls.push_back("set mode");
    console.mode = mode;
    return TRUE;
  };
  calls.flushConsoleInputBuffer = [](HANDLE) -> BOOL {
    console.calls.push_back("flush");
    console.buffer = console.typedAfter;
    return TRUE;
  };
  calls.readConsoleInput = [](HANDLE, PINPUT_RECORD record, DWORD, LPDWORD got) -> BOOL {
    console.calls.push_back("read");
    if (console.buffer.empty()) return FALSE;  // the console has gone
    *record = console.buffer.front();
    console.buffer.pop_front();
    *got = 1;
    console.modesWhileReading.push_back(console.mode);
    console.read.push_back(*record);
    return TRUE;
  };
  calls.sleep = [](DWORD) { console.calls.push_back("pause"); };
  return calls;
}

INPUT_RECORD Key(WORD virtualKey, BOOL down, DWORD state = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

TEST(WindowsKeyWait, KeysTypedBeforeThePromptDoNotCountAndCtrlCIsAKey) {
  const struct {
    const char* label;
    std::deque<INPUT_RECORD> after;
    std::size_t readsToTheKey;
  } cases[] = {
      {"a key", {Key('K', FALSE), Key('K', TRUE)}, 2},
      // With the console's own Ctrl+C handling off, Ctrl+C comes as the key it is.
      {"Ctrl+C", {Key(VK_CONTROL, TRUE), Key('C', TRUE, LEFT_CTRL_PRESSED)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    console = StandInConsole{};
    console.buffer = {Key('X', TRUE)};
    console.typedAfter = c.after;
    ActiveConsoleCalls() = StandInCalls();
    MakeWindowsConsole(kKeyboard, kScreen)->WaitForKey();
    ActiveConsoleCalls() = HostConsoleCalls();

    // The pause, the early keys dropped, the raw mode, the reads, the mode given back.
    std::vector<std::string> expected{"pause", "flush", "set mode"};
    expected.insert(expected.end(), c.readsToTheKey, "read");
    expected.push_back("set mode");
    EXPECT_EQ(console.calls, expected);
    for (const INPUT_RECORD& record : console.read) {
      EXPECT_NE(record.Event.KeyEvent.wVirtualKeyCode, 'X') << "a key from before the prompt";
    }
    for (const DWORD mode : console.modesWhileReading) {
      EXPECT_EQ(mode, kCookedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                        ENABLE_PROCESSED_INPUT));
    }
    EXPECT_EQ(console.mode, kCookedMode);
  }
}

TEST(WindowsKeyWait, OnlyWhereKeyboardAndScreenAreTheConsole) {
  // A failure whose report goes to a file is not waited for, whoever is at the keyboard.
  const struct {
    bool keyboard;
    bool screen;
    bool interactive;
  } cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    console = StandInConsole{};
    console.keyboardIsConsole = c.keyboard;
    console.screenIsConsole = c.screen;
    ActiveConsoleCalls() = StandInCalls();
    EXPECT_EQ(MakeWindowsConsole(kKeyboard, kScreen)->IsInteractive(), c.interactive)
        << c.keyboard << c.screen;
    ActiveConsoleCalls() = HostConsoleCalls();
  }
}

}  // namespace
}  // namespace trackconv
