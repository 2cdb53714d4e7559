// The Windows side of name lookup: the file system ignores letter case, drive letters name real
// drives, and a few names are devices wherever they stand.

#include <windows.h>

#include <string>
#include <vector>

#include "trackconv/dos_name.h"
#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"
#include "trackconv/system_calls_win32.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {

const bool kDriveLettersNameDrives = true;

bool IsTooLongForTheHost(std::string_view name) { return WideFromUtf8(name).size() > 32767; }

namespace {

constexpr std::size_t kLongestComponent = 255;  // UTF-16 units, as NTFS allows

// The port numbers Windows reads after COM and LPT: a digit 0-9, or a superscript 1-3.
bool IsPortNumber(std::string_view number) {
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The device a path component names, as Windows reads it ("nul", "Con.txt", "COM1 ", LPT and
// a superscript two), or nothing.
std::string_view ReservedDevice(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualIgnoringAsciiCase(base, device)) return device;
  }
  if (base.size() > 3 && IsPortNumber(base.substr(3)) &&
      (EqualIgnoringAsciiCase(base.substr(0, 3), "COM") ||
       EqualIgnoringAsciiCase(base.substr(0, 3), "LPT"))) {
    return "COM";
  }
  return {};
}

// A part as the file system stores it: Windows drops dots and blanks at its end.
std::string_view StoredPart(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
  return part;
}

}  // namespace

std::string_view NameTheHostOpens(std::string_view name) {
  const std::size_t lastPart = name.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::string_view stored = StoredPart(name.substr(lastPart));
  // A part of dots alone ("..") stays what it is.
  if (stored.empty()) return name;
  return name.substr(0, lastPart + stored.size());
}

namespace {

std::wstring FullPathOf(const std::wstring& name, const SourcePlace& where) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) RaiseFileError(static_cast<int>(GetLastError()), FileStep::kOpen, where);
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

// The path in the form that lifts the classic length limit.
std::wstring LongForm(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The existing entry under the name its directory stores, whatever case the name was given in:
// a replaced file keeps the name it has.
std::wstring StoredName(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ActiveSystemCalls().findFirstFile(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;
  ActiveSystemCalls().findClose(search);
  const std::size_t slash = path.find_last_of(L'\\');
  return path.substr(0, slash + 1) + found.cFileName;
}

}  // namespace

// Windows finds names whatever their case itself: no listings are kept.
void StartFolderListings(bool) {}

HostPath ResolveDosName(std::string_view name, NameUse /*use*/, SourcePlace where) {
  // Devices first: NUL as the whole last part is the null device; every other device name is
  // refused, so that a song never goes to a serial or printer port by accident.
  const std::vector<std::string_view> parts = SplitDosName(name);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (i == 0 && part.size() >= 2 && part[1] == ':') part.remove_prefix(2);
    if (WideFromUtf8(StoredPart(part)).size() > kLongestComponent) {
      RaiseFatalError(kBadFileName, where);
    }
    const std::string_view device = ReservedDevice(part);
    if (device.empty()) continue;
    if (device == "NUL" && i + 1 == parts.size()) {
      HostPath nul;
      nul.path = "NUL";
      nul.exists = true;
      return nul;  // neither a directory nor a regular file: written in place
    }
    RaiseFatalError(kDeviceUnavailable, where);
  }

  SystemCalls& sys = ActiveSystemCalls();
  if (name.size() >= 2 && name[1] == ':') {
    const std::wstring root = WideFromUtf8(name.substr(0, 2)) + L"\\";
    if (sys.getDriveType(root.c_str()) == DRIVE_NO_ROOT_DIR) {
      RaiseFatalError(kDeviceUnavailable, where);
    }
  }

  // A name that ends in a separator names a directory.
  std::string_view bare = name;
  const bool endsInSeparator = IsDosSeparator(bare.back());
  while (bare.size() > 1 && IsDosSeparator(bare.back()) && !(bare.size() == 3 && bare[1] == ':')) {
    bare.remove_suffix(1);
  }
  const std::wstring path = LongForm(FullPathOf(WideFromUtf8(bare), where));

  HostPath result;
  result.path = Utf8FromWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (sys.getFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) {
    result.exists = true;
    result.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.isRegularFile = !result.isDirectory;
    if (endsInSeparator && !result.isDirectory) RaiseFatalError(kPathNotFound, where);
    if (result.isRegularFile) result.path = Utf8FromWide(StoredName(path));
    return result;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND && !endsInSeparator) return result;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
    RaiseFatalError(kPathNotFound, where);
  }
  RaiseFileError(static_cast<int>(error), FileStep::kOpen, where);
}

}  // namespace trackconv
