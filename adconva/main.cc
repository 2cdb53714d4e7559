// ADCONVA: AMD modules in, PRQ songs out. All it brings to the shared driver is its profile.

#include "adconva/amd_import.h"
#include "trackconv/driver.h"

int main(int argc, char** argv) { return trackconv::RunConverter(adconva::kProfile, argc, argv); }
