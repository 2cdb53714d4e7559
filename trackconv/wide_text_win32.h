/*
 * Converts text between UTF-8 and UTF-16 with two calls to Windows, one to measure and one to fill
 * a string of that size.
 */
#pragma once
// Windows speaks UTF-16 to its programs; the programs keep every name as bytes (UTF-8).

#include <windows.h>

#include <string>
#include <string_view>

namespace trackconv {

inline std::wstring WideFromUtf8(std::string_view text) {
  // The API fails on a source length of zero.
  if (text.empty()) return {};
  // With an explicit source length no terminator is counted: C3 A9 gives 1.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

inline std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  // For CP_UTF8 the last two arguments must be null.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

}  // namespace trackconv
