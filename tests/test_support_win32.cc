// The Windows side of the test helpers: scratch directories, and the programs run as child
// processes with their output captured through pipes.

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "tests/test_support.h"

namespace testing_support {

// Runs a program to its end with its two output streams caught through pipes, and makes scratch
// directories. RunProgram builds one quoted command line, since Windows passes arguments as a
// single string, and lets the child inherit its standard handles. Of the options it reads just the
// standard input and the working directory. Names come in as UTF-8 and reach the system as wide
// text.
const char* const kManualReference = "doc\\adconva.txt";
namespace {

std::wstring Wide(const std::string& utf8) { return PathOf(utf8).wstring(); }

// One word of a command line, quoted so that the system splits it back out unchanged.
std::wstring Quoted(const std::wstring& word) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: the one in a\"b becomes three, giving
    // a\\\"b, while those in C:\x stay as they are.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::string Drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

TempDir::TempDir() {
  // Shared by all objects of the process, so each try takes a new number; a name that already
  // exists yields false and the loop goes on.
  static int made = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base /
        ("adconv-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = Utf8Of(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(PathOf(path_), ignored);
}

std::string ProgramPath(const std::string& buildPath) { return NativePath(buildPath); }

std::string NativePath(const std::string& buildPath) {
  // Only a rooted POSIX path is changed: /build/x becomes Z:\build\x.
  if (buildPath.empty() || buildPath[0] != '/') return buildPath;
  std::string path = "Z:" + buildPath;  // Wine's drive for the host's whole file system
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::optional<unsigned> UnprivilegedUser() { return std::nullopt; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  // The child is to inherit the write ends alone; the read ends stay with the parent.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const std::wstring inputName =
      options.standardInput.empty() ? L"NUL" : Wide(options.standardInput);
  // Opened by the parent, so a relative name counts from the parent's directory, not from
  // workingDirectory.
  HANDLE input = CreateFileW(inputName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);

  std::wstring commandLine = Quoted(Wide(program));
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const std::wstring directory = Wide(options.workingDirectory);
  // With no application name given, the first quoted word names the program. CreateProcessW may
  // write into the command line, so it gets a modifiable buffer.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    throw std::runtime_error("CreateProcessW failed");
  // The child has its own copies; with these left open, Drain would wait for ever.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);

  RunResult result;
  result.output = Drain(outRead);
  result.errorOutput = Drain(errRead);
  CloseHandle(outRead);
  CloseHandle(errRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // A crash shows as its exception code, which turns negative here: 0xC0000005 becomes
  // -1073741819.
  result.exitStatus = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace testing_support
