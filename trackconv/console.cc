/*
 * Ends a line with CR LF through the console's own Write.
 */
#include "trackconv/console.h"

namespace trackconv {

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

}  // namespace trackconv
