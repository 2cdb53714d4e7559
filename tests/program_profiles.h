#pragma once
// The two programs' profiles, for tests that run a whole invocation in process; each program's
// main.cc holds its own.

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "trackconv/driver.h"

namespace testing_support {

inline constexpr trackconv::ProgramProfile kAdconvaProfile{"ADCONVA", "AMD",
                                                           adconva::MakeAmdImporter};
inline constexpr trackconv::ProgramProfile kAdconvhProfile{"ADCONVH", "HSC",
                                                           adconvh::MakeHscImporter};

}  // namespace testing_support
