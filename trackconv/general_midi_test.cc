/*
 * Checks program names at chosen numbers and just outside both ends of the range, then that no
 * number within it lacks a name.
 */
#include "trackconv/general_midi.h"

#include <gtest/gtest.h>

namespace trackconv {
namespace {

TEST(GeneralMidiName, CountsFromZeroAsTheTableDoes) {
  const struct {
    int patch;
    const char* name;
  } cases[] = {
      {0, "Acoustic Grand Piano"},
      {19, "Church Organ"},
      {32, "Acoustic Bass"},
      {48, "String Ensemble 1"},
      {73, "Flute"},
      {127, "Gunshot"},
      {128, ""},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralMidiName(c.patch), c.name) << c.patch;
  // Catches a table with too few entries, whose tail would be empty.
  for (int patch = 0; patch < 128; ++patch) EXPECT_FALSE(GeneralMidiName(patch).empty()) << patch;
}

}  // namespace
}  // namespace trackconv
