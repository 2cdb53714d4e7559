#include "adconvh/hsc_import.h"

int main(int argc, char** argv) {
  return trackconv::RunConverter(adconvh::kAdconvhProfile, argc, argv);
}
