/*
 * Looks up a service name's channel code and counterpart by its position in kNames, and fails on
 * unknown names except when listing aliases.
 */
#include "client/signin/ServiceNameCodes.h"

#include "foundation/clienterrors/ClientException.h"

namespace korvi {
namespace {

struct ServiceRow {
  int32_t code;
  std::size_t counterpart;  // index into kNames
};

// Rows follow the order of kNames, so both must change together. DesktopViewer, index 1, has code
// 2 and counterpart 0, RemoteDesktop, whose own counterpart is DesktopShare, so the pairing does
// not always reverse.
constexpr std::array<ServiceRow, 7> kRows = {{{1, 2}, {2, 0}, {2, 0}, {9, 4}, {10, 3}, {31, 6}, {30, 5}}};

std::size_t IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < ServiceNameCodes::kNames.size(); ++i) {
    if (ServiceNameCodes::kNames[i] == name) return i;
  }
  throw FormattedFailureException("unknown service name '" + std::string(name) + "'");
}

}  // namespace

int32_t ServiceNameCodes::GetCode(std::string_view name) { return kRows[IndexOf(name)].code; }

std::string ServiceNameCodes::GetCounterpart(std::string_view name) {
  return std::string(kNames[kRows[IndexOf(name)].counterpart]);
}

std::vector<std::string> ServiceNameCodes::GetAliases(std::string_view name) {
  std::vector<std::string> aliases;
  if (name == kNames[4]) aliases.emplace_back(kFileClientAlias);
  return aliases;
}

}  // namespace korvi
