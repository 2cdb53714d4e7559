#pragma once
// The --patches screen: the General MIDI programs under their families, numbered as the table
// counts them.

#include <string_view>

#include "trackconv/console.h"

namespace trackconv {

/// Every program, or with a word (upper case, as the tail is) those whose name holds it in
/// any letter case; a line saying so where none does.
void WritePatchList(std::string_view word, Console& console);

}  // namespace trackconv
