// The saved web consoles of a gateway, kept under one settings key as a list
// of string dictionaries (name, URL and version; never a credential). Each
// user makes its own short-lived instance: the constructor reads the stored
// list and every change is written back at once; the last save wins.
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
  // Records the console a launch link names under its host name with an empty
  // version, unless a console with its URL is saved. Throws WebConsoleError.
  void AddFromLaunchUrl(std::string_view launchUrl);
  // The console URL a launch link names (the suffix appended once). Throws WebConsoleError.
  static HttpUrl GetConsoleUrl(std::string_view launchUrl);
  void RemoveByName(const std::string& name);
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
  const ConfigMap* GetRecordAt(int index) const;
  static WebConsoleEntry ToEntry(const ConfigMap& record);

  std::vector<ConfigMap> records_;
};

}  // namespace korvi
