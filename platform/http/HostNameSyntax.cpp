/*
 * Accepts a text as a host when it parses as an IPv4 or IPv6 address, with square brackets allowed
 * around IPv6. Anything else must pass as a DNS name, checked label by label. Addresses are tried
 * first because colons and brackets would fail the label check.
 */
#include "platform/http/HostNameSyntax.h"

#include <arpa/inet.h>

#include <string>

namespace korvi {
namespace {

// RFC 1035 limits: a name of at most 253 characters, labels of 1 to 63.
constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool IsValidHostName(std::string_view text) {
  if (text.empty() || text.size() > kMaxNameLength + 2) return false;
  std::string name(text);
  // inet_pton stops at a NUL, so anything after one would go unchecked.
  if (name.find('\0') != std::string::npos) return false;
  unsigned char address[16];
  if (inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1) return true;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']' &&
      inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1) {
    return true;
  }
  if (name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > kMaxNameLength) return false;
  std::size_t start = 0;
  // The <= matters for "a..": one dot is dropped, start reaches the size of "a.", and the empty
  // last label is rejected.
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view label(name.data() + start, end - start);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsLabelChar(c)) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace korvi
