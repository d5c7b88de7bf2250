// The reader of URL queries and form bodies ("a=1&b=x+y"), one set of rules
// for every reader, so that a piece one of them sees is the piece every other
// one sees.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::query {

// What a piece without '=' holds: a text of its own, so that a name given
// without a value can be told from a name given an empty value.
inline constexpr std::string_view kNoValuePlaceholder = "\x01novalue";

// The pieces by lower-cased (ASCII) name; '+' in a value is a space and
// percent escapes are decoded (a malformed escape stays as written); a later
// piece with the same name replaces the earlier one; empty names are skipped.
std::map<std::string, std::string> Parse(std::string_view query);

// The query cut at every '&', in order, empty pieces kept ("" is one empty
// piece, "a&" two).
std::vector<std::string_view> Pieces(std::string_view query);

// The value under key, else fallback.
std::string ValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                           const std::string& fallback);

}  // namespace korvi::query
