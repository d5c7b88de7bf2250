#include "app/shell/webconsole/WebConsoleList.h"

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/webconsole/WebConsoleError.h"
#include <fmt/format.h>

#include <algorithm>

#include "foundation/settings/ConfigStore.h"
#include "foundation/settings/ConfigUpdateScope.h"
#include "foundation/text/AsciiCase.h"
#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace text = webconsole_text;
namespace {

std::string ValueOf(const ConfigMap& record, std::string_view key) {
  const auto it = record.find(std::string(key));
  return it == record.end() ? std::string() : it->second;
}

}  // namespace

void WebConsoleList::Load() {
  // Inside the update bracket the store reads what is on the disk now.
  const ConfigUpdateScope update;
  if (auto stored = update.Store().GetList(text::kListKey)) {
    records_ = std::move(*stored);
    return;
  }
  records_.clear();
  update.Store().SetList(text::kListKey, records_);
}

ConfigMap* WebConsoleList::FindSame(const ConfigMap& record) {
  const auto same = std::find(records_.begin(), records_.end(), record);
  if (same != records_.end()) return &*same;
  return FindRecordByName(ValueOf(record, text::kNameEntry));
}

std::string WebConsoleList::FreeName(const std::string& name) const {
  const auto taken = [this](const std::string& candidate) {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const ConfigMap& r) { return ValueOf(r, text::kNameEntry) == candidate; });
  };
  if (!taken(name)) return name;
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format(fmt::runtime(std::string(text::kRepeatedNameFormat)), name, n);
    if (!taken(candidate)) return candidate;
  }
}

void WebConsoleList::Save() const { ConfigStore::Store()->SetList(text::kListKey, records_); }

ConfigMap* WebConsoleList::FindRecordByName(const std::string& name) {
  for (auto& record : records_) {
    const auto it = record.find(std::string(text::kNameEntry));
    if (it != record.end() && it->second == name) return &record;
  }
  return nullptr;
}

const ConfigMap* WebConsoleList::GetRecordAt(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &records_[static_cast<std::size_t>(index)];
}

WebConsoleEntry WebConsoleList::ToEntry(const ConfigMap& record) {
  WebConsoleEntry entry(ValueOf(record, text::kNameEntry));
  entry.Url = ValueOf(record, text::kUrlEntry);
  if (const auto it = record.find(std::string(text::kVersionEntry)); it != record.end()) entry.Version = it->second;
  return entry;
}

void WebConsoleList::AddOrUpdate(const std::string& name, const std::string& url, const std::string& version) {
  const ConfigUpdateScope update;
  Load();
  ConfigMap* record = FindRecordByName(name);
  if (record == nullptr) {
    records_.push_back(ConfigMap{{std::string(text::kNameEntry), name}});
    record = &records_.back();
  }
  (*record)[std::string(text::kUrlEntry)] = url;
  (*record)[std::string(text::kVersionEntry)] = version;
  Save();
}

HttpUrl WebConsoleList::GetConsoleUrl(std::string_view launchUrl) {
  const auto launch = HttpUrl::Parse(launchUrl);
  const auto query = AppHelpers::ParseQueryString(launch ? std::string_view(launch->query) : std::string_view());
  std::string value = AppHelpers::GetValueOrDefault(query, std::string(text::kConsoleParam), "");
  if (value.empty() || value == AppHelpers::kNoValuePlaceholder) {
    throw WebConsoleError(std::string(text::kBadConsoleParameter));
  }
  // The query's reader has decoded the value once, as every other parameter;
  // a second decoding would read escapes the link meant as text.
  if (!value.ends_with(text::kConsoleUrlSuffix)) value += text::kConsoleUrlSuffix;
  auto console = HttpUrl::Parse(value);
  if (!console) throw WebConsoleError(std::string(text::kBadConsoleParameter));
  // A name and password in the console's address are never kept: the console
  // asks for them itself, and the credential store keeps them if the user says so.
  if (const std::string clean = WithoutUserInfo(console->absolute); clean != console->absolute) {
    console = HttpUrl::Parse(clean);
    if (!console) throw WebConsoleError(std::string(text::kBadConsoleParameter));
  }
  return *console;
}

HttpUrl WebConsoleList::CheckLaunchUrl(std::string_view launchUrl) {
  HttpUrl console = GetConsoleUrl(launchUrl);
  if (console.scheme != text::kHttpScheme && console.scheme != text::kHttpsScheme) {
    throw WebConsoleError(std::string(text::kBadConsoleUrl));
  }
  if (console.host.empty()) throw WebConsoleError(std::string(text::kBadConsoleUrl));
  return console;
}

void WebConsoleList::AddFromLaunchUrl(std::string_view launchUrl) {
  const HttpUrl console = CheckLaunchUrl(launchUrl);
  const ConfigUpdateScope update;
  Load();
  if (FindByUrl(console) != nullptr) return;
  // Any web page can hand the app a link: it may add a console, never
  // redirect a saved one. A name already taken gets a number.
  records_.push_back(ConfigMap{{std::string(text::kNameEntry), FreeName(console.host)},
                               {std::string(text::kUrlEntry), console.absolute},
                               {std::string(text::kVersionEntry), ""}});
  Save();
}

void WebConsoleList::RemoveByName(const std::string& name) {
  const ConfigUpdateScope update;
  Load();
  ConfigMap* record = FindRecordByName(name);
  if (record == nullptr) return;
  records_.erase(records_.begin() + (record - records_.data()));
  Save();
}

// The index names a record as this instance shows it; after reading the
// stored list again that record is found by its entries (or its name), as
// another instance may have added or removed records before it.
void WebConsoleList::RemoveAt(int index) {
  const ConfigMap* shown = GetRecordAt(index);
  if (shown == nullptr) return;
  const ConfigMap wanted = *shown;
  const ConfigUpdateScope update;
  Load();
  ConfigMap* record = FindSame(wanted);
  if (record == nullptr) return;
  records_.erase(records_.begin() + (record - records_.data()));
  Save();
}

void WebConsoleList::UpdateAt(int index, const std::string& name, const std::string& url, const std::string& version) {
  const ConfigMap* shown = GetRecordAt(index);
  if (shown == nullptr) return;
  const ConfigMap wanted = *shown;
  const ConfigUpdateScope update;
  Load();
  ConfigMap* record = FindSame(wanted);
  if (record == nullptr) {
    // Removed meanwhile: the user's edit is kept as a record of its own.
    records_.emplace_back();
    record = &records_.back();
  }
  (*record)[std::string(text::kNameEntry)] = name;
  (*record)[std::string(text::kUrlEntry)] = url;
  (*record)[std::string(text::kVersionEntry)] = version;
  Save();
}

std::optional<WebConsoleEntry> WebConsoleList::TryGetByName(const std::string& name) const {
  for (const auto& record : records_) {
    const auto it = record.find(std::string(text::kNameEntry));
    if (it != record.end() && it->second == name) return ToEntry(record);
  }
  return std::nullopt;
}

std::optional<WebConsoleEntry> WebConsoleList::TryGetAt(int index) const {
  const ConfigMap* record = GetRecordAt(index);
  if (record == nullptr) return std::nullopt;
  return ToEntry(*record);
}

int WebConsoleList::IndexOfUrl(std::string_view url) const {
  const std::string wanted = ascii::ToLower(url);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (ascii::ToLower(ValueOf(records_[i], text::kUrlEntry)) == wanted) return static_cast<int>(i);
  }
  return -1;
}

const ConfigMap* WebConsoleList::FindByUrl(const HttpUrl& url) const {
  const int index = IndexOfUrl(url.absolute);
  return index < 0 ? nullptr : &records_[static_cast<std::size_t>(index)];
}

}  // namespace korvi
