/*
 * Keeps one shared default instance in an atomic slot, filled on first request and emptied by a
 * reset, and renders an instance in two ways. Describe prints every value, while ToOptionList
 * gives only the option texts that are set.
 */
#include "foundation/records/HostOptions.h"

#include <atomic>

#include <fmt/format.h>

namespace korvi {
namespace {

// Starts out empty; a null pointer means that no default has been made yet.
std::atomic<std::shared_ptr<HostOptions>>& DefaultSlot() {
  static std::atomic<std::shared_ptr<HostOptions>> slot;
  return slot;
}

bool NonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }
// Unlike NonEmpty, this tells an unset text, shown as (none), from an empty one.
std::string Show(const std::optional<std::string>& text) { return text ? *text : std::string("(none)"); }

}  // namespace

std::shared_ptr<HostOptions> HostOptions::Default() {
  auto current = DefaultSlot().load();
  if (current) return current;
  auto made = std::make_shared<HostOptions>(HostOptionMode::Mode1, HostOptionStyle::Style0);
  // Two threads may race here; either instance serves.
  DefaultSlot().compare_exchange_strong(current, made);
  // A failed exchange loads the other thread's instance into current; a successful one leaves
  // current null, so made is returned.
  return current ? current : made;
}

// Callers that still hold the old instance keep it alive and unchanged.
void HostOptions::ResetDefault() { DefaultSlot().store(nullptr); }

std::string HostOptions::Describe() const {
  return fmt::format(
      "HostOptions(Flag1={}, Text1={}, Flag2={}, Number={}, Enum1={}, Enum2={}, Text2={}, Text3={}, Text4={}, "
      "Text5={}, Text6={}, Text7={}, Text8={}, Flag3={}, Text9={})",
      Flag1, Show(Text1), Flag2, Number, static_cast<int32_t>(Enum1), static_cast<int32_t>(Enum2), Show(Text2),
      Show(Text3), Show(Text4), Show(Text5), Show(Text6), Show(Text7), Show(Text8), Flag3, Show(Text9));
}

std::vector<std::string> HostOptions::ToOptionList() const {
  std::vector<std::string> list;
  if (Number != 0) list.push_back(fmt::format("/number:{}", Number));
  // At most one of these three is listed, the first that is not empty: with Text2 unset, Text3 "a"
  // and Text4 "b", only /text3:a appears.
  if (NonEmpty(Text2)) {
    list.push_back(fmt::format("/text2:{}", *Text2));
  } else if (NonEmpty(Text3)) {
    list.push_back(fmt::format("/text3:{}", *Text3));
  } else if (NonEmpty(Text4)) {
    list.push_back(fmt::format("/text4:{}", *Text4));
  }
  if (NonEmpty(Text5)) list.push_back(fmt::format("/text5:{}", *Text5));
  if (NonEmpty(Text6)) list.push_back(fmt::format("/text6:{}", *Text6));
  if (NonEmpty(Text7)) list.push_back(fmt::format("/text7:{}", *Text7));
  if (NonEmpty(Text8)) list.push_back(fmt::format("/text8:{}", *Text8));
  if (Flag3) list.push_back("/flag3");
  if (NonEmpty(Text9)) list.push_back(fmt::format("/text9:{}", *Text9));
  return list;
}

}  // namespace korvi
