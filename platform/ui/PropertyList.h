// Property lists (the bundle's information, the keyboard layouts) as plain
// values, read from XML or binary form and written as XML through libplist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace korvi::ui {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;
using PlistData = std::vector<uint8_t>;

// A property-list file larger than this is refused: the app's own lists are a
// few kilobytes.
constexpr std::size_t kMaxPropertyListBytes = 1024 * 1024;
// Containers nested deeper than this are refused before they are walked.
constexpr int kMaxPropertyListDepth = 64;

class PlistValue {
 public:
  // Dates are seconds since 2001-01-01 00:00 UTC.
  struct Date {
    double seconds = 0;
    friend bool operator==(const Date&, const Date&) = default;
  };
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, PlistData, Date, PlistArray, PlistDict>;

  PlistValue() = default;
  PlistValue(bool v) : v_(v) {}
  PlistValue(int v) : v_(int64_t{v}) {}
  PlistValue(int64_t v) : v_(v) {}
  PlistValue(double v) : v_(v) {}
  PlistValue(const char* v) : v_(std::string(v)) {}
  PlistValue(std::string v) : v_(std::move(v)) {}
  PlistValue(PlistData v) : v_(std::move(v)) {}
  PlistValue(Date v) : v_(v) {}
  PlistValue(PlistArray v) : v_(std::move(v)) {}
  PlistValue(PlistDict v) : v_(std::move(v)) {}

  const Storage& Get() const { return v_; }
  bool IsNone() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsDict() const { return std::holds_alternative<PlistDict>(v_); }
  bool IsArray() const { return std::holds_alternative<PlistArray>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(v_); }

  // Each throws InvalidCastError when the value is of another kind.
  bool AsBool() const;
  int64_t AsInteger() const;
  // An integer or a real, as a double.
  double AsReal() const;
  const std::string& AsString() const;
  const PlistData& AsData() const;
  const PlistArray& AsArray() const;
  const PlistDict& AsDict() const;

  // The member under key of a dictionary, or null when absent or not a dictionary.
  const PlistValue* Find(const std::string& key) const;

  friend bool operator==(const PlistValue&, const PlistValue&) = default;

 private:
  Storage v_;
};

// Parses an XML or binary property list; throws FormatError when the bytes
// are not one, are too large or nest too deeply.
PlistValue ParsePropertyList(std::span<const uint8_t> bytes);
// Reads and parses a file; a missing or unreadable file throws IoError.
PlistValue ReadPropertyListFile(const std::filesystem::path& path);
// The value as an XML property list.
std::string PropertyListToXml(const PlistValue& value);

}  // namespace korvi::ui
