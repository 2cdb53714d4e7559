#include "adconva/amd_import.h"

int main(int argc, char** argv) {
  return trackconv::RunConverter(adconva::kAdconvaProfile, argc, argv);
}
