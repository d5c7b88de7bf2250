// The saved web consoles of a gateway, kept under one settings key as a list
// of string dictionaries (name, URL and version; never a credential). Each
// user makes its own short-lived instance: the constructor reads the stored
// list, and every change is one locked update of the settings store that
// reads the stored list again, changes it and writes it back, so a change
// made meanwhile by another instance (of this process or another) is kept.
//
// Threads: main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/webconsole/WebConsoleEntry.h"
#include "foundation/settings/ConfigBackend.h"
#include "platform/http/HttpUrl.h"

namespace korvi {

class WebConsoleList {
 public:
  WebConsoleList() { Load(); }

  void Reload() { Load(); }
  int Count() const { return static_cast<int>(records_.size()); }

  // The record named name (exactly), or a new one appended; then its URL and
  // version are set and the list saved.
  void AddOrUpdate(const std::string& name, const std::string& url, const std::string& version);
  // Records the console a launch link names under its host name (numbered
  // when a saved console has that name) with an empty version, unless a
  // console with its URL is saved. A saved console is never changed. Throws
  // WebConsoleError, with the list unchanged.
  void AddFromLaunchUrl(std::string_view launchUrl);
  // The console a launch link names, when AddFromLaunchUrl could record it
  // (an HTTP or HTTPS address with a host). Throws WebConsoleError.
  static HttpUrl CheckLaunchUrl(std::string_view launchUrl);
  // The console URL a launch link names (the suffix appended once). Throws WebConsoleError.
  static HttpUrl GetConsoleUrl(std::string_view launchUrl);
  void RemoveByName(const std::string& name);
  // The index is the record's place as this instance last read the list.
  void RemoveAt(int index);
  void UpdateAt(int index, const std::string& name, const std::string& url, const std::string& version);
  std::optional<WebConsoleEntry> TryGetByName(const std::string& name) const;
  std::optional<WebConsoleEntry> TryGetAt(int index) const;
  // Index of the first record whose URL equals url ignoring ASCII case; -1 when none.
  int IndexOfUrl(std::string_view url) const;
  const ConfigMap* FindByUrl(const HttpUrl& url) const;

 private:
  void Load();
  void Save() const;
  ConfigMap* FindRecordByName(const std::string& name);
  // The record equal to `record`, else the one of its name; null when none.
  ConfigMap* FindSame(const ConfigMap& record);
  // `name`, or the first "name (n)" no record has.
  std::string FreeName(const std::string& name) const;
  const ConfigMap* GetRecordAt(int index) const;
  static WebConsoleEntry ToEntry(const ConfigMap& record);

  std::vector<ConfigMap> records_;
};

}  // namespace korvi
