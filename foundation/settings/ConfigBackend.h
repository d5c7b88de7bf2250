// The replaceable key-value store behind every persistent setting, and the
// do-nothing store in place until the app installs its real one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// A stored map of texts (one saved host, one web console ...).
using ConfigMap = std::map<std::string, std::string>;

class IConfigBackend {
 public:
  virtual ~IConfigBackend() = default;

  // The text under key; nullopt when the key holds no text.
  virtual std::optional<std::string> GetString(std::string_view key) = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  // The map under key; nullopt when the key holds no map.
  virtual std::optional<ConfigMap> GetDictionary(std::string_view key) = 0;
  virtual void SetDictionary(std::string_view key, const ConfigMap& map) = 0;
  // Texts of a store kept apart from the ordinary one. No store here has one:
  // the getter gives its default text and the setter does nothing.
  virtual std::optional<std::string> GetAlternateString(std::string_view key) = 0;
  virtual void SetAlternateString(std::string_view key, std::string_view value) = 0;
  // The list of maps under key; nullopt when nothing is stored there.
  virtual std::optional<std::vector<ConfigMap>> GetList(std::string_view key) = 0;
  virtual void SetList(std::string_view key, const std::vector<ConfigMap>& list) = 0;
  virtual void Remove(std::string_view key) = 0;
  // Bracket a read-make-store sequence that must be one step for every user of
  // the store, other processes included (the identity's first use). Calls
  // nest; every BeginUpdate is matched by an EndUpdate. The null store does
  // nothing in them.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

// Keeps nothing: text getters give the default text, map and list getters give
// nothing, setters are ignored.
class NullConfigBackend final : public IConfigBackend {
 public:
  static constexpr std::string_view kDefaultText = "";

  std::optional<std::string> GetString(std::string_view) override { return std::string(kDefaultText); }
  void SetString(std::string_view, std::string_view) override {}
  std::optional<ConfigMap> GetDictionary(std::string_view) override { return std::nullopt; }
  void SetDictionary(std::string_view, const ConfigMap&) override {}
  std::optional<std::string> GetAlternateString(std::string_view) override { return std::string(kDefaultText); }
  void SetAlternateString(std::string_view, std::string_view) override {}
  std::optional<std::vector<ConfigMap>> GetList(std::string_view) override { return std::nullopt; }
  void SetList(std::string_view, const std::vector<ConfigMap>&) override {}
  void Remove(std::string_view) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
};

}  // namespace korvi
