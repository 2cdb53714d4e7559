// ADCONVH: HSC modules in, PRQ songs out. All it brings to the shared driver is its profile.

#include "adconvh/hsc_import.h"
#include "trackconv/driver.h"

int main(int argc, char** argv) { return trackconv::RunConverter(adconvh::kProfile, argc, argv); }
