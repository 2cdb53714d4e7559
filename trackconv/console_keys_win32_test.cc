/*
 * Checks which console input records count as a key press: ordinary keys going down do, while a
 * release, lone modifiers and a mouse event do not.
 */
#include "trackconv/console_keys_win32.h"

#include <gtest/gtest.h>

namespace trackconv {
namespace {

INPUT_RECORD Key(WORD virtualKey, BOOL down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  return record;
}

TEST(KeyWait, OnlyAKeyPressedEndsTheWait) {
  EXPECT_TRUE(IsKeyPress(Key('K', TRUE)));
  EXPECT_TRUE(IsKeyPress(Key(VK_RETURN, TRUE)));
  EXPECT_FALSE(IsKeyPress(Key('K', FALSE)));  // its release
  for (const WORD modifier : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_LWIN}) {
    EXPECT_FALSE(IsKeyPress(Key(modifier, TRUE))) << modifier;
  }
  // Zeroed but for its type, which is tested before the key fields are read.
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  EXPECT_FALSE(IsKeyPress(mouse));
}

}  // namespace
}  // namespace trackconv
