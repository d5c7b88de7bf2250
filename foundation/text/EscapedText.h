// Text from outside (a host's name from a link, a peer's message, a relay's
// head line) as it may be written to a log line or the terminal: every
// control character is shown escaped, so such a text can neither end a line
// and forge the next one, nor move the cursor, recolour or clear a terminal,
// nor cut a line short with a NUL. One helper, used where lines are written:
// by the log sinks' formatting and by the program's own printed lines.
#pragma once

#include <string>
#include <string_view>

namespace korvi {

// CR, LF and TAB as \r, \n and \t; the other C0 controls, DEL and bytes that
// are not UTF-8 as \xNN; the C1 controls (U+0080 to U+009F), the line and
// paragraph separators and the bidirectional overrides and isolates as
// \uNNNN. Every other character, a backslash included, is kept as it is.
std::string EscapeControlCharacters(std::string_view text);

// Whether the text holds a character the escaping above shows as \r, \n, \t,
// \xNN (a C0 control or DEL) or \uNNNN. Bytes that are not UTF-8 do not count
// here: they stand for no character, and they are escaped where they are written.
bool ContainsControlCharacter(std::string_view text);

}  // namespace korvi
