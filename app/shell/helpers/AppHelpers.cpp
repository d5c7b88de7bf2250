#include "app/shell/helpers/AppHelpers.h"

#include <cmath>
#include <limits>
#include <string>

namespace korvi {

double AppHelpers::MinOrNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

double AppHelpers::MaxOrNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string AppHelpers::PercentDecode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::map<std::string, std::string> AppHelpers::ParseQueryString(std::string_view query) {
  std::map<std::string, std::string> values;
  for (const std::string_view piece : QueryPieces(query)) {
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    if (!name.empty()) {
      values[LowerAscii(name)] =
          eq == std::string_view::npos ? std::string(kNoValuePlaceholder) : PercentDecode(piece.substr(eq + 1));
    }
  }
  return values;
}

std::vector<std::string_view> AppHelpers::QueryPieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    pieces.push_back(query.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string AppHelpers::GetValueOrDefault(const std::map<std::string, std::string>& values, const std::string& key,
                                          const std::string& fallback) {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

}  // namespace korvi
