/*
 * Runs the credential keeper over a real storage file in a temporary folder. Sessions made by the
 * fixture are saved, then fresh sessions with the same or slightly different parts are loaded to
 * see which get the password back. Web console entries go straight into the storage, since the
 * keeper itself only saves under the app's own space. Later tests open further storages over the
 * same file to stand for another process or a restart, and check the file's mode, damage and
 * links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/shell/credentials/KeychainCredentials.h"
#include "app/shell/launch/ShellTexts.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

class KeychainCredentialsTest : public ::testing::Test {
 protected:
  // The password defaults to empty, so a password found after a load must have come from the
  // storage.
  static std::shared_ptr<HostSession> Session(const std::string& host, const std::string& user,
                                              const std::string& password = "", int32_t port = 443,
                                              const std::string& protocol = "wss") {
    return std::make_shared<HostSession>(protocol, host, port, HostSessionKind::Host, "pc", user, password, "", "");
  }
  std::string FileText() const {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The order of these members matters: the file path is built from the folder, the storage from
  // the path, and the credentials point at the storage. They are destroyed in reverse, so none
  // outlives what it uses.
  testing::TempFolder folder;
  std::filesystem::path file = folder.Path() / "data" / CredentialStorage::kFileName;
  CredentialStorage storage{file};
  KeychainCredentials credentials{storage};
};

TEST_F(KeychainCredentialsTest, SecondSaveReplacesTheFirstPassword) {
  credentials.SavePassword(*Session("gw", "ann", "first"));
  credentials.SavePassword(*Session("gw", "ann", "second"));
  auto s = Session("gw", "ann");
  credentials.LoadPassword(*s);
  EXPECT_EQ(s->Password(), "second");
  // A count of 1 shows that the second save replaced the entry rather than adding one beside it.
  EXPECT_EQ(credentials.CountGatewayCredentials(), 1);
}

TEST_F(KeychainCredentialsTest, StoredPasswordIsOfferedOnlyToTheHostItWasSavedFor) {
  credentials.SavePassword(*Session("gw.example", "ann", "secret"));
  struct Case {
    std::shared_ptr<HostSession> session;
    std::string expected;
  };
  // Only the first case matches the saved session in full. The next four each change one part:
  // host, port, protocol, user name. The last uses the user name as the host too, so a match on
  // the user name alone would show up.
  const Case cases[] = {
      {Session("gw.example", "ann"), "secret"},
      {Session("evil.example", "ann"), ""},
      {Session("gw.example", "ann", "", 8443), ""},
      {Session("gw.example", "ann", "", 443, "ws"), ""},
      {Session("gw.example", "bob"), ""},
      {Session("ann", "ann"), ""},
  };
  for (const Case& c : cases) {
    credentials.LoadPassword(*c.session);
    EXPECT_EQ(c.session->Password(), c.expected) << c.session->ToString();
  }
}

TEST_F(KeychainCredentialsTest, NoStoredCredentialLeavesThePasswordAlone) {
  auto s = Session("gw", "ann", "typed");
  credentials.LoadPassword(*s);
  EXPECT_EQ(s->Password(), "typed");
  EXPECT_EQ(credentials.CountGatewayCredentials(), 0);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 0);
}

TEST_F(KeychainCredentialsTest, EachGroupIsCountedAndRemovedApart) {
  credentials.SavePassword(*Session("gw1", "ann", "a"));
  credentials.SavePassword(*Session("gw2", "bob", "b"));
  storage.SetDefaultCredential({"web", "w", CredentialPersistence::Permanent},
                               ProtectionSpace{"console.example", 443, "https", std::string("Console"), "form"});
  // This space has no realm at all; together with the "Console" one it makes the count of 2 for
  // the second group.
  storage.SetCredential({"x", "y", CredentialPersistence::ForSession},
                        ProtectionSpace{"other.example", 443, "https", std::nullopt, "basic"});
  EXPECT_EQ(credentials.CountGatewayCredentials(), 2);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 2);

  credentials.RemoveGatewayCredentials();
  EXPECT_EQ(credentials.CountGatewayCredentials(), 0);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 2);

  // Saved again so that the inverted removal has an entry of the app's own to leave in place.
  credentials.SavePassword(*Session("gw1", "ann", "a"));
  credentials.RemoveWebConsoleCredentials();
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 0);
  EXPECT_EQ(credentials.CountGatewayCredentials(), 1);
}

TEST_F(KeychainCredentialsTest, AWebServerNamingTheAppsRealmIsAWebConsoleCredential) {
  credentials.SavePassword(*Session("gw1", "ann", "a"));
  // A site's sign-in request may announce any realm text, the app's among them.
  storage.SetDefaultCredential({"web", "w", CredentialPersistence::Permanent},
                               ProtectionSpace{"evil.example", 443, "https",
                                               std::string(shell_text::kCredentialRealm), "basic"});
  // Host aside, the realm is equal in both spaces, so it is the method "basic" that puts the site
  // in the second group and gives one credential to each.
  EXPECT_EQ(credentials.CountGatewayCredentials(), 1);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 1);
  credentials.RemoveGatewayCredentials();
  EXPECT_EQ(credentials.CountGatewayCredentials(), 0);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 1);
  credentials.SavePassword(*Session("gw1", "ann", "a"));
  credentials.RemoveWebConsoleCredentials();
  EXPECT_EQ(credentials.CountGatewayCredentials(), 1);
  EXPECT_EQ(credentials.CountWebConsoleCredentials(), 0);
}

TEST_F(KeychainCredentialsTest, PermanentPasswordsLiveInAPrivateFileOthersInThisProcessOnly) {
  credentials.SavePassword(*Session("gw", "ann", "kept-pw"));
  const ProtectionSpace web{"console", 443, "https", std::string("Console"), "form"};
  // Neither of these two may reach the file: one lasts as long as this storage, the other is not
  // to be kept at all.
  storage.SetCredential({"s", "session-pw", CredentialPersistence::ForSession}, web);
  storage.SetCredential({"n", "never-pw", CredentialPersistence::None}, web);

  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  // The mask covers the group and other bits only; the owner's bits on the folder are left open.
  EXPECT_EQ(info.st_mode & 077, 0u);
  const std::string text = FileText();
  EXPECT_EQ(text.find("session-pw"), std::string::npos);
  EXPECT_EQ(text.find("never-pw"), std::string::npos);

  CredentialStorage second(file);  // another process over the same file
  KeychainCredentials other(second);
  auto s = Session("gw", "ann");
  other.LoadPassword(*s);
  EXPECT_EQ(s->Password(), "kept-pw");
  // The second storage reads only the file, so it finds nothing for the web space. The first still
  // holds one entry there, the session one, as the entry with persistence None was not kept.
  EXPECT_TRUE(second.CredentialsFor(web).empty());
  EXPECT_EQ(storage.CredentialsFor(web).size(), 1u);
}

TEST_F(KeychainCredentialsTest, TwoStoragesOverOneFileKeepEachOthersChanges) {
  // Opened before either save, so neither storage can rely on what it saw at the start. The final
  // count of 2, asked of the first storage, needs the entry the second wrote after it.
  CredentialStorage second(file);
  KeychainCredentials other(second);
  credentials.SavePassword(*Session("gw1", "ann", "a"));
  other.SavePassword(*Session("gw2", "bob", "b"));
  EXPECT_EQ(credentials.CountGatewayCredentials(), 2);
}

TEST_F(KeychainCredentialsTest, AnyBytesOfAPasswordComeBack) {
  // The length of 6 is given because the text holds a zero byte; without it the string would end
  // after two bytes. The byte 0xff is not valid UTF-8, and the quote and backslash need escaping
  // in JSON.
  const std::string odd("p\xff\x00w\"\\", 6);
  credentials.SavePassword(*Session("gw", "ann", odd));
  CredentialStorage second(file);
  auto s = Session("gw", "ann");
  KeychainCredentials(second).LoadPassword(*s);
  EXPECT_EQ(s->Password(), odd);
}

TEST_F(KeychainCredentialsTest, DamagedFileIsSetAsideAndLooseModeIsTightened) {
  credentials.SavePassword(*Session("gw", "ann", "a"));
  ::chmod(file.c_str(), 0644);
  // A fresh storage meets the file at mode 0644. It must still read the credential, and the mode
  // must be back at 0600 afterwards.
  CredentialStorage reread(file);
  EXPECT_EQ(KeychainCredentials(reread).CountGatewayCredentials(), 1);
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The text is well-formed JSON, but the host is a number, so the damage lies in the content and
  // not in the syntax.
  std::ofstream(file, std::ios::trunc) << "{\"version\":1,\"spaces\":[{\"host\":7}]}";
  CredentialStorage damaged(file);
  EXPECT_EQ(KeychainCredentials(damaged).CountGatewayCredentials(), 0);
  EXPECT_FALSE(damaged.Problem().empty());
  EXPECT_TRUE(std::filesystem::exists(file.string() + ".unreadable"));
  // With the damaged file moved aside, the same storage must go on working: a new save is kept and
  // counted.
  KeychainCredentials(damaged).SavePassword(*Session("gw", "ann", "b"));
  EXPECT_EQ(KeychainCredentials(damaged).CountGatewayCredentials(), 1);
}

TEST_F(KeychainCredentialsTest, LinkInPlaceOfTheFileIsNotFollowed) {
  // The folder is made by hand because the link has to be in place before the storage first
  // touches the file.
  std::filesystem::create_directories(file.parent_path());
  ::chmod(file.parent_path().c_str(), 0700);
  const auto elsewhere = folder.Path() / "elsewhere.json";
  std::ofstream(elsewhere) << "outside";
  std::filesystem::create_symlink(elsewhere, file);
  EXPECT_EQ(credentials.CountGatewayCredentials(), 0);
  credentials.SavePassword(*Session("gw", "ann", "a"));
  // The save must leave the link's target as it was, and the name itself must no longer be a link.
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
}

}  // namespace
}  // namespace korvi
