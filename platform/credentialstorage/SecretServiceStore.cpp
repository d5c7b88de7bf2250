/*
 * Keeps passwords as items of the desktop's secret service through libsecret, each found by
 * attributes that name the data folder, the protection space and the user. A store comes from
 * Open, which shares one connection across the process. Its methods build an attribute table,
 * search with it, read each hit back with FactsOf and drop those of another space with Matches
 * before they read, change or delete anything. Libsecret calls that can wait run under the
 * caller's deadline, and a failed one leaves as KeptCredentialsUnavailable, on which the storage
 * turns to its file.
 */
#include "platform/credentialstorage/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "platform/credentialstorage/ServiceDeadline.h"

namespace korvi {

namespace {

namespace choice = credential_choice;
namespace attr = credential_choice::attribute;

// Built on first use and kept for the whole run, since libsecret is handed its address. The names
// it points to are string constants, so they live as long.
const SecretSchema& Schema() {
  static const SecretSchema schema = [] {
    // The braces zero the whole struct, so the attribute slots after the last one filled have a
    // null name, which is how libsecret finds the end of the list.
    SecretSchema s{};
    s.name = choice::kSchemaName.data();
    // With no flags set, a search matches the schema's name as well as the attributes, so items
    // kept under another schema are not returned.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {attr::kHost, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {attr::kPort, SECRET_SCHEMA_ATTRIBUTE_INTEGER};
    s.attributes[2] = {attr::kProtocol, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {attr::kRealm, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[4] = {attr::kMethod, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[5] = {attr::kUser, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[6] = {attr::kDefault, SECRET_SCHEMA_ATTRIBUTE_BOOLEAN};
    s.attributes[7] = {attr::kPersistence, SECRET_SCHEMA_ATTRIBUTE_INTEGER};
    s.attributes[8] = {attr::kFolder, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Table = std::unique_ptr<GHashTable, TableUnref>;

// Frees the list and drops its reference to each item, so an item pointer taken from a list is
// good only while its ItemList lives.
struct ListUnref {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// The table frees its keys and values with g_free, so whatever goes in must be allocated by GLib;
// Put sees to that by copying both.
Table NewTable() { return Table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

void Put(GHashTable* table, const char* name, std::string_view value) {
  // Replacing frees the former key and value, so the last Put of a name wins. The length is passed
  // along because a string_view need not end in a zero byte.
  g_hash_table_replace(table, g_strdup(name), g_strndup(value.data(), value.size()));
}

std::optional<std::string> Get(GHashTable* table, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Takes a number only when the whole text is one that fits 32 bits: "443" gives 443, while "443x",
// an empty text and "3000000000" give nothing.
std::optional<int32_t> GetInteger(GHashTable* table, const char* name) {
  const auto text = Get(table, name);
  if (!text || text->empty()) return std::nullopt;
  // strtoll reports overflow through errno and never clears it, so an older error would otherwise
  // look like a failure of this call.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text->c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(n);
}

// The attributes that select the storage's items of one space: the realm is
// left out of a space without one, and its items are told apart by Matches.
Table SpaceTable(const std::string& folder, const ProtectionSpace& space) {
  Table t = NewTable();
  Put(t.get(), attr::kFolder, folder);
  Put(t.get(), attr::kHost, space.host);
  // Integer attributes travel as decimal text too, so port 443 is stored and searched for as
  // "443"; GetInteger turns it back.
  Put(t.get(), attr::kPort, std::to_string(space.port));
  Put(t.get(), attr::kProtocol, space.protocol);
  if (space.realm) Put(t.get(), attr::kRealm, *space.realm);
  Put(t.get(), attr::kMethod, space.authenticationMethod);
  return t;
}

// What one item of the service says of itself; nothing when it is not a
// whole item of ours (another program may write under any schema).
struct ItemFacts {
  ProtectionSpace space;
  std::string user;
  bool isDefault = false;
  CredentialPersistence persistence = CredentialPersistence::Permanent;
};

std::optional<ItemFacts> FactsOf(SecretItem* item) {
  const Table t(secret_item_get_attributes(item));
  if (!t) return std::nullopt;
  auto host = Get(t.get(), attr::kHost);
  auto port = GetInteger(t.get(), attr::kPort);
  auto protocol = Get(t.get(), attr::kProtocol);
  auto method = Get(t.get(), attr::kMethod);
  auto user = Get(t.get(), attr::kUser);
  // The realm is not asked for here: its absence is a valid answer and means a space without one.
  if (!host || !port || !protocol || !method || !user) return std::nullopt;
  ItemFacts facts;
  facts.space = ProtectionSpace{std::move(*host), *port, std::move(*protocol), Get(t.get(), attr::kRealm),
                                std::move(*method)};
  facts.user = std::move(*user);
  // A missing attribute compares unequal to "true", so such an item is simply not the default.
  facts.isDefault = Get(t.get(), attr::kDefault) == "true";
  // Any other value, or none, leaves the Permanent set in ItemFacts, so what is read back from the
  // service counts as kept by IsKept.
  if (GetInteger(t.get(), attr::kPersistence) == static_cast<int32_t>(CredentialPersistence::Synchronizable))
    facts.persistence = CredentialPersistence::Synchronizable;
  return facts;
}

// The full attribute set of one item. Changing an item's attributes replaces the whole set, so
// callers that only flip the default flag still pass the user and persistence the item had.
Table ItemTable(const std::string& folder, const ProtectionSpace& space, const std::string& user, bool isDefault,
                CredentialPersistence persistence) {
  Table t = SpaceTable(folder, space);
  Put(t.get(), attr::kUser, user);
  Put(t.get(), attr::kDefault, isDefault ? "true" : "false");
  Put(t.get(), attr::kPersistence, std::to_string(static_cast<int32_t>(persistence)));
  return t;
}

}  // namespace

// Takes over the caller's reference to the service and drops it once; copying is barred because a
// second owner would drop it again.
struct SecretServiceStore::Connection {
  explicit Connection(SecretService* s) : service(s) {}
  ~Connection() { g_object_unref(service); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SecretService* service;
};

namespace {

// Throws the storage's "not available" with what failed and why: the limit
// when the deadline cancelled the call.
[[noreturn]] void Fail(const char* what, GError* error, const ServiceDeadline& deadline) {
  // The deadline is asked first, since a cancelled call also brings an error of its own that would
  // hide the cause. With a limit of 10000 the reason reads "no answer within 10000 ms".
  std::string why = deadline.Passed() ? "no answer within " + std::to_string(deadline.Limit().count()) + " ms"
                    : error != nullptr ? std::string(error->message)
                                       : std::string("no reason given");
  // The message is already copied into why, so the error can go before the throw, which would
  // otherwise leak it.
  if (error != nullptr) g_error_free(error);
  throw KeptCredentialsUnavailable(std::string(what) + ": " + why);
}

}  // namespace

SecretServiceStore SecretServiceStore::Open(const std::string& folder, ServiceDeadline& deadline) {
  // One connection for the process: libsecret keeps one service object too.
  static std::mutex mutex;
  // Stays empty when connecting fails, because Fail throws before it is set; a later Open then
  // tries again.
  static std::shared_ptr<Connection> shared;
  std::lock_guard lock(mutex);
  if (!shared) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), &error);
    if (service == nullptr) Fail("secret service", error, deadline);
    shared = std::make_shared<Connection>(service);
  }
  return SecretServiceStore(shared, folder, deadline);
}

namespace {

ItemList Search(SecretService* service, GHashTable* attributes, bool withSecrets, const ServiceDeadline& deadline) {
  // Without SECRET_SEARCH_ALL the service would return a single match. Unlocking, which may prompt
  // the user, is asked for only when passwords are needed, so searches that read attributes alone
  // bring up no prompt.
  const int flags = SECRET_SEARCH_ALL | (withSecrets ? SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS : 0);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, &Schema(), attributes, static_cast<SecretSearchFlags>(flags),
                                            deadline.Cancellable(), &error);
  // Failure is judged by the error and not by the list: a null list without an error means nothing
  // matched, and the callers' loops then run zero times.
  if (error != nullptr) Fail("secret service search", error, deadline);
  return ItemList(items);
}

// The item's password; the keyring stays locked when its user declined to open it.
SecretText PasswordOf(SecretItem* item) {
  // Libsecret gives null when the secret was not loaded, so the item must come from a search made
  // with secrets.
  const Value value(secret_item_get_secret(item));
  if (!value) throw KeptCredentialsUnavailable("secret service: the keyring holding the password is locked");
  gsize size = 0;
  const gchar* bytes = secret_value_get(value.get(), &size);
  return SecretText(bytes, size);
}

// Whether an item found for space is of exactly that space: a search for a
// space without a realm finds the items with one too.
bool Matches(const ItemFacts& facts, const ProtectionSpace& space) { return facts.space == space; }

}  // namespace

// Searches by folder alone and lists a space once however many users it has: two users of one
// host, port, protocol, realm and method give one entry.
std::vector<ProtectionSpace> SecretServiceStore::Spaces() {
  const Table t = NewTable();
  Put(t.get(), attr::kFolder, folder_);
  const ItemList items = Search(connection_->service, t.get(), false, *deadline_);
  std::vector<ProtectionSpace> all;
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    const auto facts = FactsOf(SECRET_ITEM(l->data));
    if (facts && std::find(all.begin(), all.end(), facts->space) == all.end()) all.push_back(facts->space);
  }
  return all;
}

std::map<std::string, UrlCredential> SecretServiceStore::CredentialsFor(const ProtectionSpace& space) {
  const Table t = SpaceTable(folder_, space);
  const ItemList items = Search(connection_->service, t.get(), true, *deadline_);
  std::map<std::string, UrlCredential> all;
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    const auto facts = FactsOf(SECRET_ITEM(l->data));
    // Checked before the password is read, so a locked item of another space cannot make this call
    // throw.
    if (!facts || !Matches(*facts, space)) continue;
    all[facts->user] = UrlCredential{facts->user, PasswordOf(SECRET_ITEM(l->data)), facts->persistence};
  }
  return all;
}

std::optional<UrlCredential> SecretServiceStore::DefaultCredential(const ProtectionSpace& space) {
  const Table t = SpaceTable(folder_, space);
  // The search itself picks out the default, so the loop need not look at isDefault; the first
  // item of exactly this space is returned.
  Put(t.get(), attr::kDefault, "true");
  const ItemList items = Search(connection_->service, t.get(), true, *deadline_);
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    const auto facts = FactsOf(SECRET_ITEM(l->data));
    if (facts && Matches(*facts, space)) return UrlCredential{facts->user, PasswordOf(SECRET_ITEM(l->data)), facts->persistence};
  }
  return std::nullopt;
}

// Works in three steps: look at the space's items, store the new one, then delete or change the
// old ones it supersedes.
void SecretServiceStore::Set(const UrlCredential& credential, const ProtectionSpace& space, bool makeDefault) {
  // The items of the space as they were: the one this replaces, and the
  // default that a new default takes the place of.
  const Table found = SpaceTable(folder_, space);
  const ItemList before = Search(connection_->service, found.get(), false, *deadline_);
  // A replaced default stays the default: if ann's item is the default, setting ann again with
  // makeDefault false still stores "true".
  bool isDefault = makeDefault;
  for (GList* l = before.get(); l != nullptr; l = l->next) {
    const auto facts = FactsOf(SECRET_ITEM(l->data));
    if (facts && Matches(*facts, space) && facts->user == credential.user && facts->isDefault) isDefault = true;
  }

  // The new item goes in before the old ones go, so that a failure on the way
  // never loses the password.
  const Table attributes = ItemTable(folder_, space, credential.user, isDefault, credential.persistence);
  const std::string label = std::string(credential_choice::kItemLabelStart) + credential.user + " at " + space.host +
                            ":" + std::to_string(space.port);
  // A password that is not valid UTF-8 is stored as plain bytes under a binary content type; with
  // a length given, a zero byte counts as invalid too.
  const char* type = g_utf8_validate(credential.password.data(), static_cast<gssize>(credential.password.size()),
                                     nullptr)
                         ? "text/plain"
                         : "application/octet-stream";
  const Value value(secret_value_new(credential.password.data(), static_cast<gssize>(credential.password.size()), type));
  GError* error = nullptr;
  // An existing item with the very same attributes is overwritten in place; any difference, such
  // as another persistence, makes a second item beside the old one.
  if (!secret_service_store_sync(connection_->service, &Schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), deadline_->Cancellable(), &error))
    Fail("secret service store", error, *deadline_);

  for (GList* l = before.get(); l != nullptr; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    const auto facts = FactsOf(item);
    if (!facts || !Matches(*facts, space)) continue;
    const bool same = facts->user == credential.user;
    // With equal attributes this is the item the store call just overwrote, so deleting it would
    // lose the new password. If ann's persistence went from 2 to 3, the attributes differ and the
    // old item is deleted below.
    if (same && facts->isDefault == isDefault && facts->persistence == credential.persistence) continue;  // replaced
    if (same) {
      if (!secret_item_delete_sync(item, deadline_->Cancellable(), &error)) Fail("secret service delete", error, *deadline_);
    } else if (makeDefault && facts->isDefault) {
      // Only the attributes are rewritten, so the former default keeps its password. This is
      // needed only for makeDefault: an inherited default was this user's already.
      const Table changed = ItemTable(folder_, space, facts->user, false, facts->persistence);
      if (!secret_item_set_attributes_sync(item, &Schema(), changed.get(), deadline_->Cancellable(), &error))
        Fail("secret service change", error, *deadline_);
    }
  }
}

// Marks every default item of exactly this space as not default; with none found it does nothing.
void SecretServiceStore::ClearDefault(const ProtectionSpace& space) {
  const Table t = SpaceTable(folder_, space);
  Put(t.get(), attr::kDefault, "true");
  const ItemList items = Search(connection_->service, t.get(), false, *deadline_);
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    const auto facts = FactsOf(item);
    if (!facts || !Matches(*facts, space)) continue;
    const Table changed = ItemTable(folder_, space, facts->user, false, facts->persistence);
    GError* error = nullptr;
    if (!secret_item_set_attributes_sync(item, &Schema(), changed.get(), deadline_->Cancellable(), &error))
      Fail("secret service change", error, *deadline_);
  }
}

// Deletes all items of the user in the space, whatever their default flag or persistence. An
// absent user is no error and gives false, which the storage relies on when it removes a kept copy
// before holding a session credential.
bool SecretServiceStore::Remove(const std::string& user, const ProtectionSpace& space) {
  const Table t = SpaceTable(folder_, space);
  Put(t.get(), attr::kUser, user);
  const ItemList items = Search(connection_->service, t.get(), false, *deadline_);
  bool removed = false;
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    const auto facts = FactsOf(item);
    // For a space without a realm the search also returns this user's items of, say, realm
    // "admin"; without this check they would be deleted as well.
    if (!facts || !Matches(*facts, space)) continue;
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, deadline_->Cancellable(), &error)) Fail("secret service delete", error, *deadline_);
    removed = true;
  }
  return removed;
}

}  // namespace korvi
