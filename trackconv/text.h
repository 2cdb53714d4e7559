#pragma once
// Small things done to text: ASCII letter case (never the locale's), counts with their word,
// and file names made safe to show.

#include <cstddef>
#include <string>
#include <string_view>

namespace trackconv {

inline bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
inline char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

/// The text with a-z turned into A-Z, every other byte as it is.
std::string AsciiUpperCase(std::string_view text);
/// The text with A-Z turned into a-z, every other byte as it is.
std::string AsciiLowerCase(std::string_view text);

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

/// A file name as a screen shows it: printable UTF-8 as it is; control bytes (C0, DEL and
/// the C1 controls, U+0080-U+009F) and bytes that are no UTF-8 each as '.', as in instrument
/// names, so a name can never send the terminal a command.
std::string ShownFileName(std::string_view name);

/// "1 pattern", "3 patterns": a count and its word.
std::string Counted(std::size_t count, std::string_view word);

}  // namespace trackconv
