// ADCONVA: AMD modules in, PRQ songs out. All it brings to the shared driver is its profile.

#include "adconva/amd_import.h"
#include "trackconv/driver.h"

namespace {

constexpr trackconv::ProgramProfile kAdconvaProfile{"ADCONVA", "AMD", adconva::MakeAmdImporter};

}  // namespace

int main(int argc, char** argv) { return trackconv::RunConverter(kAdconvaProfile, argc, argv); }
