/*
 * Changes and compares letter case byte by byte, so bytes beyond ASCII stay as they are, and
 * prepares file names and counts for showing. ShownFileName decodes each UTF-8 sequence itself and
 * copies it only if it is well formed and no control character.
 */
#include "trackconv/text.h"

#include <cstdint>

namespace trackconv {

std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string ShownFileName(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<std::uint8_t>(name[at]);
    // The length of a well-formed UTF-8 sequence starting here, 0 if none does.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (at + length > name.size()) length = 0;
    // The shift keeps just the lead byte's payload bits: for C3 A9 the mask is 1F, leaving 3, and
    // the next byte makes it E9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(name[at + i]);
      // A length of 0 marks the sequence as bad and also ends this loop.
      if ((next & 0xC0) != 0x80) length = 0;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are no UTF-8 either.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 1 &&
        (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
      length = 0;
    }
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (length == 0 || control) {
      shown += '.';
      // Only one byte is passed over, so a good character after a broken lead is kept; the two
      // bytes of U+0085 give two dots.
      at += 1;
      continue;
    }
    shown.append(name.substr(at, length));
    at += length;
  }
  return shown;
}

std::string Counted(std::size_t count, std::string_view word) {
  // Zero takes the plural too, which is always the word with an s added.
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace trackconv
