#include "tests/fault_schedule.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace testing_support {

FaultRunOutcome RunInside(const std::string& directory, const trackconv::ProgramProfile& profile,
                          std::string_view tail) {
  RecordingConsole console;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(PathOf(directory));
  const int status = trackconv::RunInvocation(profile, tail, console);
  std::filesystem::current_path(home);
  return {status, console.text()};
}

std::string ExpectFailureLostNothing(
    const FaultRunOutcome& run, const std::set<std::string>& expected,
    const trackconv::ProgramProfile& profile, const std::string& directory,
    const std::vector<std::string>& before, const std::string& output,
    const std::optional<std::string>& earlier, const std::string& where) {
  const std::string message(trackconv::MessageFor(static_cast<std::uint8_t>(run.status)));
  EXPECT_TRUE(expected.count(message)) << where << " gave " << message;
  EXPECT_TRUE(HasReport(run.text, message, profile.programName)) << where << '\n' << run.text;
  EXPECT_EQ(ListDirectory(directory), before) << where;  // no temporary or partial file
  if (earlier) {
    EXPECT_EQ(ReadBytes(directory + "/" + output), *earlier) << where;
  }
  return message;
}

}  // namespace testing_support
