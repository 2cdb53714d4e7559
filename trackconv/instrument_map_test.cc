/*
 * Tests the patch byte's range at its edges, and the error number each kind of unusable table name
 * gives.
 */
#include "trackconv/instrument_map.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace trackconv {
namespace {

TEST(PatchNumber, OnlyZeroTo255FitsThePatchByte) {
  EXPECT_EQ(PatchNumberFor(0), 0);
  EXPECT_EQ(PatchNumberFor(255), 255);
  for (const std::int16_t entry : {std::int16_t{256}, std::int16_t{-1}, std::int16_t{-32768}}) {
    try {
      PatchNumberFor(entry);
      // Reached only if the call returned, so a bad entry that passes fails the test.
      ADD_FAILURE() << entry;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, kIllegalFunctionCall);
    }
  }
}

TEST(LoadInstrumentMap, AMissingTableIsNeverMade) {
  testing_support::TempDir dir;
  InstrumentMap map;
  const auto errorOf = [&](const std::string& name) {
    return testing_support::LoadTableError(map, name);
  };
  EXPECT_EQ(errorOf(dir / "MISSING.TAB"), kFileNotFound);
  EXPECT_FALSE(testing_support::Exists(dir / "MISSING.TAB"));  // never created
  // A directory exists but can't be read as a table, so it gets another error than a missing file.
  EXPECT_EQ(errorOf(dir.path()), kPathFileAccessError);
  EXPECT_EQ(errorOf(dir / "NO/T.TAB"), kPathNotFound);
  EXPECT_EQ(errorOf(""), kBadFileNameOrNumber);
}

}  // namespace
}  // namespace trackconv
