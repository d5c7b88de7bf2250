#include "foundation/logging/OwnerLogger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace korvi {

std::string DemangledTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string OwnerLogger::MakePrefix(const std::string& typeName, int32_t hash, bool hasOwner) {
  std::string name = hasOwner ? typeName : std::string("(none)");
  // The prefix becomes part of a format, so braces in a type name are escaped.
  std::string escaped;
  for (char c : name) {
    escaped += c;
    if (c == '{' || c == '}') escaped += c;
  }
  return fmt::format("{}#{}: ", escaped, hash);
}

}  // namespace korvi
