// Table loading where POSIX access rights decide.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support.h"
#include "trackconv/instrument_map.h"

namespace trackconv {
namespace {

TEST(LoadInstrumentMap, OpensTheTableForReadingOnly) {
  testing_support::TempDir dir;
  InstrumentMap map;
  const auto errorOf = [&](const std::string& name) {
    return testing_support::LoadTableError(map, name);
  };
  // A table the user may read but not write loads. Root may write anything, so the load runs
  // in a child process as the unprivileged user; its exit status carries the outcome.
  testing_support::WriteBytes(dir / "t.tab", "7, 8\r\n");
  chmod((dir / "t.tab").c_str(), 0444);
  const pid_t child = fork();
  if (child == 0) {
    if (const auto user = testing_support::UnprivilegedUser()) testing_support::BecomeUser(*user);
    const int error = errorOf(dir / "T.TAB");
    _exit(error != 0 ? error : map.entries[1] == 8 ? 0 : 101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing_support::ReadBytes(dir / "t.tab"), "7, 8\r\n");
}

}  // namespace
}  // namespace trackconv
