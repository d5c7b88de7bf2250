// How the owner's three connection settings (value A, value B and the
// settings) reach the host: each one that holds a text becomes one of the
// client's texts in the engine's opening. The remote-control screen's client
// information, client name and extra setting travel this way.
#pragma once

#include <optional>
#include <string>

#include "client/events/Reference.h"

namespace korvi::connection_settings {

enum class OpeningText { Leading, ClientName, Trailing };

// Which opening text carries each setting. Without a name of the owner's the
// engine's own (the network library's name) is sent.
constexpr OpeningText kValueA = OpeningText::Leading;
constexpr OpeningText kValueB = OpeningText::ClientName;
constexpr OpeningText kSettings = OpeningText::Trailing;

// The text a setting holds (a std::string, std::string_view or C string),
// or none for an empty setting, an empty text and a setting of any other
// kind, which the opening has no form for.
std::optional<std::string> TextOf(const Reference& setting);

}  // namespace korvi::connection_settings
