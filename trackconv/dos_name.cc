#include "trackconv/dos_name.h"

#include "trackconv/fatal.h"

namespace trackconv {
namespace {

constexpr std::string_view kDeviceWords[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                             "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::string_view kForbiddenCharacters = "*?\"+,;<=>[]|";

// The length of a leading device word followed by its colon ("LPT1:"), else 0.
std::size_t DeviceWordLength(std::string_view name) {
  for (const std::string_view word : kDeviceWords) {
    if (name.size() > word.size() && name[word.size()] == ':' &&
        EqualIgnoringAsciiCase(name.substr(0, word.size()), word)) {
      return word.size();
    }
  }
  return 0;
}

}  // namespace

std::vector<std::string_view> SplitDosName(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsDosSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

void CheckDosName(std::string_view name, SourcePlace where) {
  if (name.empty()) RaiseFatalError(kBadFileNameOrNumber, where);
  if (IsTooLongForTheHost(name)) RaiseFatalError(kBadFileName, where);
  // A colon may only end a leading drive letter or device word; every byte is checked first.
  const std::size_t deviceWord = DeviceWordLength(name);
  const bool driveLetter = name.size() > 1 && name[1] == ':' && IsAsciiLetter(name[0]);
  const std::size_t allowedColon = deviceWord != 0 ? deviceWord : driveLetter ? 1 : 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || kForbiddenCharacters.find(name[i]) != std::string_view::npos ||
        (name[i] == ':' && (i != allowedColon || allowedColon == 0))) {
      RaiseFatalError(kBadFileName, where);
    }
  }
  // DOS devices are never opened, and where drive letters name nothing a drive gets a clear
  // refusal too.
  if (deviceWord != 0 || (driveLetter && !kDriveLettersNameDrives)) {
    RaiseFatalError(kDeviceUnavailable, where);
  }
}

}  // namespace trackconv
