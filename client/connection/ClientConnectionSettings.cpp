// The owner's connection settings handed to the engine as the client's
// opening texts.
#include <string_view>

#include "client/connection/ClientConnection.h"
#include "client/connection/ConnectionSettings.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace connection_settings {

std::optional<std::string> TextOf(const Reference& setting) {
  std::optional<std::string> text;
  if (const auto* s = std::any_cast<std::string>(&setting)) {
    text = *s;
  } else if (const auto* v = std::any_cast<std::string_view>(&setting)) {
    text = std::string(*v);
  } else if (const auto* c = std::any_cast<const char*>(&setting); c && *c) {
    text = std::string(*c);
  }
  if (text && text->empty()) text.reset();
  return text;
}

}  // namespace connection_settings

namespace {

using log_module::kClient;
using connection_settings::OpeningText;

// The platform's default settings: the standard configuration asks its first
// query, the others its second. A platform that supplies none, or cannot
// answer at all, leaves the opening without the text.
std::optional<std::string> PlatformDefaultSettings(bool first) {
  try {
    const std::shared_ptr<IPlatformFacts> facts = PlatformFacts::Current();
    if (!facts) return std::nullopt;
    std::string text = first ? facts->UnsetTextA() : facts->UnsetTextB();
    if (!text.empty()) return text;
  } catch (const NotImplementedError&) {
    // No platform facts installed.
  }
  return std::nullopt;
}

void SetOpeningText(ConnectionCore& core, OpeningText which, std::string text) {
  switch (which) {
    case OpeningText::Leading: core.SetLeadingText(std::move(text)); break;
    case OpeningText::ClientName: core.SetClientName(std::move(text)); break;
    case OpeningText::Trailing: core.SetTrailingText(std::move(text)); break;
  }
}

}  // namespace

void ClientConnection::HandSettingsToEngine(ConnectionCore& core, Configuration configuration) {
  namespace settings = connection_settings;
  const bool standard = configuration == Configuration::Standard;
  // Only the standard configuration carries values A and B; every one has settings.
  std::optional<std::string> text = settings::TextOf(core_settings_);
  if (!core_settings_.has_value()) text = PlatformDefaultSettings(standard);
  if (text) SetOpeningText(core, settings::kSettings, std::move(*text));
  if (standard) {
    if (auto a = settings::TextOf(core_value_a_)) SetOpeningText(core, settings::kValueA, std::move(*a));
    if (auto b = settings::TextOf(core_value_b_)) SetOpeningText(core, settings::kValueB, std::move(*b));
  }
  for (const Reference* value : {&core_value_a_, &core_value_b_, &core_settings_}) {
    if (value->has_value() && !settings::TextOf(*value) && (standard || value == &core_settings_))
      log_.Info(kClient, "a connection setting holds no text; the opening goes without it");
  }
  log_.Debug(kClient, "engine configured for session {0}: client name '{1}', leading text '{2}', trailing text '{3}'",
             GuidToText(core.SessionId()), core.ClientName(), core.LeadingText(), core.TrailingText());
}

}  // namespace korvi
