// A library logger that puts its owner's identity (type name and hash) in front
// of every line, so lines of one object can be told from those of its siblings.
#pragma once

#include <cassert>
#include <functional>
#include <string>
#include <typeinfo>

#include "foundation/logging/Logger.h"

namespace korvi {

// Wraps a Logger so that the error, warning, info and debug calls put a fixed prefix in front of
// the caller's format string before passing it on. The prefix is built once, at construction, and
// later calls only read it. Calls that join prefix and format here check the level first, so a
// suppressed line costs no string building.
std::string DemangledTypeName(const std::type_info& type);

class OwnerLogger {
 public:
  // Keeps only a pointer, so inner must outlive this object. The prefix is later parsed as format
  // text, so literal braces in it must already be doubled. Pass a std::string: a string literal
  // would pick the owner template with Owner = char.
  OwnerLogger(const Logger& inner, std::string prefix) : inner_(&inner), prefix_(std::move(prefix)) {}

  // Prefix "TypeName#hash: ". Without an owner: "(none)#0: ".
  template <class Owner>
  OwnerLogger(const Logger& inner, const Owner* owner)
      : OwnerLogger(inner, MakePrefix(owner ? DemangledTypeName(typeid(*owner)) : std::string(),
                                      owner ? static_cast<int32_t>(std::hash<const void*>{}(owner)) : 0,
                                      owner != nullptr)) {}

  const Logger& Inner() const { return *inner_; }
  const std::string& Prefix() const { return prefix_; }

  template <class... A>
  void Error(std::string_view format, const A&... args) const {
    if (Logger::Level() >= kLogError) inner_->Error(Join(format), args...);
  }
  // The module is dropped, so disabling a module does not silence its errors; the same goes for
  // warnings.
  template <class... A>
  void Error(LogModule, std::string_view format, const A&... args) const {
    Error(format, args...);
  }
  template <class... A>
  void Warning(std::string_view format, const A&... args) const {
    if (Logger::Level() >= kLogWarning) inner_->Warning(Join(format), args...);
  }
  template <class... A>
  void Warning(LogModule, std::string_view format, const A&... args) const {
    Warning(format, args...);
  }
  template <class... A>
  void Info(std::string_view format, const A&... args) const {
    if (Logger::Level() >= kLogInfo) inner_->Info(Join(format), args...);
  }
  template <class... A>
  void Info(LogModule module, std::string_view format, const A&... args) const {
    if (Logger::Level() >= kLogInfo && Logger::IsModuleEnabled(module)) inner_->Info(module, Join(format), args...);
  }
  template <class... A>
  void Debug(std::string_view format, const A&... args) const {
    if (Logger::Level() >= kLogDebug) inner_->Debug(Join(format), args...);
  }
  template <class... A>
  void Debug(LogModule module, std::string_view format, const A&... args) const {
    // Prefix and format are handed over separately, with no join or level check here.
    inner_->DebugPrefixed(module, prefix_, format, args...);
  }
  // Exceptions and hex dumps are forwarded without the prefix.
  void LogException(const std::exception& error) const { inner_->LogException(error); }
  void LogException(LogModule module, const std::exception& error) const { inner_->LogException(module, error); }
  void HexDump(LogModule module, std::string_view title, std::span<const uint8_t> data, int32_t offset,
               int32_t count) const {
    inner_->HexDump(module, title, data, offset, count);
  }

 private:
  // Type name "A{1}" with hash 7 gives "A{{1}}#7: ", which formatting turns back into "A{1}#7: ".
  static std::string MakePrefix(const std::string& typeName, int32_t hash, bool hasOwner);
  std::string Join(std::string_view format) const { return std::string(prefix_).append(format); }

  const Logger* inner_;
  std::string prefix_;
};

}  // namespace korvi
