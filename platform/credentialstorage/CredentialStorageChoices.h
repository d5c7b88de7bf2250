// Every name, text and limit of the credential storage that is ours: the
// secret-service schema and its attributes, how long the service may take,
// and what the user is told when passwords go to the file instead.
#pragma once

#include <chrono>
#include <string_view>

namespace korvi::credential_choice {

// The schema the app's passwords are kept under in the secret service: the
// app's own id, as its desktop instance carries it.
constexpr std::string_view kSchemaName = "org.korvi.Korvi";

// The attributes of one kept password: its protection space, its user name,
// and the application-data folder whose storage it belongs to, so that two
// data folders (two profiles, or tests) never see each other's passwords.
namespace attribute {
constexpr const char* kHost = "host";
constexpr const char* kPort = "port";  // an integer attribute
constexpr const char* kProtocol = "protocol";
constexpr const char* kRealm = "realm";  // absent for a space without a realm
constexpr const char* kMethod = "authentication-method";
constexpr const char* kUser = "user";
constexpr const char* kDefault = "default";          // a boolean attribute: the space's default credential
constexpr const char* kPersistence = "persistence";  // an integer attribute: CredentialPersistence
constexpr const char* kFolder = "folder";
}  // namespace attribute

// The label a keyring manager shows for an item: user, host and port follow.
constexpr std::string_view kItemLabelStart = "Korvi password for ";

// One storage call to the secret service (connect, search, read, write) may
// take this long, then it is cancelled and the storage uses the file. It
// covers an unlock prompt of the keyring too, which a user can answer in it.
constexpr std::chrono::milliseconds kServiceCallLimit{10000};

// Where permanent passwords go when no secret service answers, as the help
// and the one line of the run name it.
constexpr std::string_view kServiceNames = "a secret service such as GNOME Keyring or KWallet";

// What the window says when the storage falls back to the file (the
// terminal's line below says the same, with the reason).
constexpr std::string_view kFileFallbackNotice =
    "No secret service (GNOME Keyring, KWallet) answered, so stored passwords are kept in Credentials.json of the "
    "data folder, a file only you can read.";

// The line the user gets, once per run, when the storage falls back to the
// file: the reason follows it.
constexpr std::string_view kFileFallbackLine =
    "no secret service (GNOME Keyring, KWallet) answered, so stored passwords are kept in Credentials.json of "
    "the data folder, a file only you can read: ";

}  // namespace korvi::credential_choice
