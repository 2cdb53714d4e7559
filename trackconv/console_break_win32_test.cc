/*
 * Checks, on a real file in a temporary directory, that the armed removal deletes it whether its
 * handle is still open or already closed.
 */
#include "trackconv/console_break_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/test_support.h"

namespace trackconv {
namespace {

TEST(ConsoleBreak, TheArmedTemporaryFileGoesOpenOrClosed) {
  testing_support::TempDir dir;
  for (const bool closedFirst : {false, true}) {
    const std::wstring path = testing_support::PathOf(dir / ".adconv-test.tmp").wstring();
    // DELETE access is what lets the removal mark the open file for deletion through this same
    // handle.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
      const EndingEventsHeld held;
      ArmTemporaryFileRemoval(file, path);
      if (closedFirst) {
        ArmClosedTemporaryFileRemoval();
        CloseHandle(file);
      }
      // Called with the events held, as it takes no lock itself.
      RemoveArmedTemporaryFile();
    }
    if (!closedFirst) CloseHandle(file);  // an open file goes when its handle closes
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << closedFirst;
  }
}

}  // namespace
}  // namespace trackconv
