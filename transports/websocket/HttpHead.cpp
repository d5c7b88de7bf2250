/*
 * Stores header values under normalised names. Add and Find both pass the name through
 * NormalizeHeaderName, so " Upgrade" and "upgrade" meet in one entry, and First builds on Find.
 */
#include "transports/websocket/HttpHead.h"

#include "foundation/text/AsciiCase.h"

namespace korvi {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string NormalizeHeaderName(std::string_view name) {
  while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
  return ascii::ToLower(name);
}

void HttpHeaderCollection::Add(std::string_view name, std::string value) {
  std::string key = NormalizeHeaderName(name);
  auto found = fields_.find(key);
  // A repeated name extends its entry instead of replacing it, so the values keep their arrival
  // order and First returns the earliest one.
  if (found == fields_.end()) found = fields_.emplace(std::move(key), HttpHeaderValues{}).first;
  found->second.Values.push_back(std::move(value));
}

const HttpHeaderValues* HttpHeaderCollection::Find(std::string_view name) const {
  auto found = fields_.find(NormalizeHeaderName(name));
  return found == fields_.end() ? nullptr : &found->second;
}

std::string HttpHeaderCollection::First(std::string_view name) const {
  const HttpHeaderValues* values = Find(name);
  return values == nullptr || values->Values.empty() ? std::string() : values->Values.front();
}

}  // namespace korvi
