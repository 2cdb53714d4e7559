/*
 * Gives the tests their file access, the locations set by the build, and checks on table loading
 * and error reports. File names travel as UTF-8 strings and become filesystem paths through PathOf
 * just before use, so the same test text works on each platform. Contents are handled as raw byte
 * strings, which lets results be compared exactly.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "trackconv/conversion.h"
#include "trackconv/fatal.h"

namespace testing_support {

std::string SampleModulesPath() { return SAMPLE_MODULES_PATH; }

// ADD_FAILURE records a failure but does not return, so callers must handle nullopt whether or not
// the variable is set.
std::optional<std::vector<std::uint8_t>> SampleModule(const std::string& name) {
  const std::string path = SampleModulesPath() + "/" + name;
  if (!Exists(path)) {
    // CI sets this: there, a real-song test that would skip fails instead.
    if (std::getenv("ADCONV_REQUIRE_SAMPLE_MODULES") != nullptr) {
      ADD_FAILURE() << "no sample module " << path << " (ADCONV_SAMPLE_MODULES names the folder)";
    }
    return std::nullopt;
  }
  const std::string bytes = ReadBytes(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::filesystem::path PathOf(const std::string& utf8) {
  // The u8string makes the library read the bytes as UTF-8; a plain string would be read in the
  // system's own narrow encoding on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  // Binary mode keeps line ends as given, where Windows would turn LF into CR LF.
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file that cannot be opened gives an empty string, so use Exists to tell a missing file from an
// empty one.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing; an error counts
  // as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(path), ignored));
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(path))) {
    names.push_back(Utf8Of(entry.path().filename()));
  }
  // Directory order is unspecified. The sort is by byte value, so T.TAB comes before build.log.
  std::sort(names.begin(), names.end());
  return names;
}

std::string AdconvaPath() { return ProgramPath(ADCONVA_PATH); }
std::string AdconvhPath() { return ProgramPath(ADCONVH_PATH); }
std::string ExamplesPath() { return NativePath(EXAMPLES_PATH); }
std::string DocsPath() { return NativePath(DOCS_PATH); }
std::string ExpectedPath() { return NativePath(EXPECTED_PATH); }

trackconv::InstrumentMap MapOfHundredPlusIndex() {
  trackconv::InstrumentMap map;
  for (std::size_t i = 0; i < trackconv::kInstrumentEntries; ++i) {
    map.entries[i] = static_cast<std::int16_t>(100 + i);
  }
  return map;
}

// Only FatalError becomes a number; other exceptions pass through to the test.
int LoadTableError(trackconv::InstrumentMap& map, const std::string& name) {
  try {
    trackconv::RunInputs inputs;
    trackconv::LoadTable(map, name, inputs);
    return 0;
  } catch (const trackconv::FatalError& error) {
    return error.number;
  }
}

bool HasReport(std::string_view output, std::string_view message, std::string_view program) {
  // Pads the name to eight columns: ADCONVA gets one blank, hence two before "at". A name over
  // eight characters would wrap the count and throw.
  const std::string field = std::string(program) + std::string(8 - program.size(), ' ');
  const std::regex line("\r\n" + std::string(message) + " in module " + field +
                        " at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_search(output.begin(), output.end(), line);
}

}  // namespace testing_support
