// Percent-escapes (%XX) in URLs and form values.
#pragma once

#include <string>
#include <string_view>

namespace korvi::percent {

// The text with every %XX (two hexadecimal digits, either case) replaced by its
// byte; a '%' not followed by two digits stays as written.
std::string Decode(std::string_view text);

// A form or query value: as Decode, and a '+' is a space.
std::string DecodeFormValue(std::string_view text);

// The text with every byte but the unreserved ones (ASCII letters, digits,
// '-', '.', '_', '~') written as %XX in upper-case hexadecimal, so that any
// name or value survives a URL or a form body.
std::string Encode(std::string_view text);

}  // namespace korvi::percent
