// What the host learns of the client from its connection settings and its
// pending text: the owner's values A and B and its settings reach the test
// host as the opening's leading text, client name and trailing text, and
// ConnectEx's pending text follows once the transport has connected; whole
// connects over the in-memory transport.
#include <clocale>
#include <gtest/gtest.h>

#include <string_view>

#include "client/connection/ConnectionSettings.h"
#include "testsupport/ConnectionTestKit.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/core/KorviError.h"
#include "protocol/engine/ClientTexts.h"
#include "testsupport/EventRecorder.h"

namespace korvi {
namespace {

using testing::ClientTextKind;
using testing::ReceivedClientTexts;
using testing::TestHostAccount;
using testing::TestHostConnection;

using Text = std::optional<std::string>;

class ClientConnectionTextsTest : public ::testing::Test {
 protected:
  ClientConnectionTextsTest() { registry_.RegisterTransport(4, factory_); }

  std::unique_ptr<ClientConnection> NewConnection() {
    auto connection = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection->SetCoreCodes({99});
    connection->SetSecurity(testing::NewSignInSecurity());
    return connection;
  }

  // Signs in and leaves; what the host received of the client's texts. Once
  // signed in, the host has read the whole opening: its texts come before
  // the sign-in's channel is opened.
  ReceivedClientTexts SignInAndLeave(ClientConnection& connection) {
    EventRecorder<EmptyEventArgs> connected(connection.Connected);
    EventRecorder<ConnectionClosedArgs> disconnected(connection.Disconnected);
    connection.Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
    EXPECT_TRUE(connected.WaitFor(1));
    connection.Close(false, false);
    EXPECT_TRUE(disconnected.WaitFor(1));
    return factory_->LatestHost()->ClientTexts();
  }

  testing::ConnectionEnvironment environment_;
  TestHostAccount account_;
  std::shared_ptr<testing::MemoryHostFactory> factory_ = std::make_shared<testing::MemoryHostFactory>(account_);
  TransportRegistry registry_;
};

TEST_F(ClientConnectionTextsTest, TheSettingsReachTheHostAsTheClientsTexts) {
  const std::string engineName = NetClientLog().Name();
  struct Case {
    const char* name;
    Reference valueA, valueB, settings;
    Text leading, clientName, trailing;
  };
  const Case cases[] = {
      {"all three", std::string("Korvi front end"), std::string("desk-7"), std::string("extra"), "Korvi front end",
       "desk-7", "extra"},
      {"none: the engine's own name", {}, {}, {}, std::nullopt, engineName, std::nullopt},
      {"only the name", {}, std::string("desk-7"), {}, std::nullopt, "desk-7", std::nullopt},
      {"texts of other forms", std::string_view("info"), static_cast<const char*>("c-name"), {}, "info", "c-name",
       std::nullopt},
      {"empty texts count as none", std::string(), std::string(), std::string(), std::nullopt, engineName,
       std::nullopt},
      {"settings that hold no text are not sent", int32_t{7}, int32_t{8}, int32_t{42}, std::nullopt, engineName,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = NewConnection();
    connection->SetCoreValueA(c.valueA);
    connection->SetCoreValueB(c.valueB);
    connection->SetCoreSettings(c.settings);
    const ReceivedClientTexts texts = SignInAndLeave(*connection);
    EXPECT_EQ(texts.leading, c.leading);
    EXPECT_EQ(texts.name, c.clientName);
    EXPECT_EQ(texts.trailing, c.trailing);
  }
}

// Only the standard configuration carries values A and B; the credential
// service's connect hands the engine its settings alone.
TEST_F(ClientConnectionTextsTest, TheCredentialServiceSendsOnlyTheSettings) {
  auto connection = NewConnection();
  connection->SetCoreValueA(std::string("info"));
  connection->SetCoreValueB(std::string("desk-7"));
  connection->SetCoreSettings(std::string("extra"));
  connection->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password,
                      std::string(connection_names::kCredentialService), "");
  TestHostConnection* host = factory_->LatestHost();
  ASSERT_TRUE(host->WaitForClientText(ClientTextKind::Trailing));
  const ReceivedClientTexts texts = host->ClientTexts();
  EXPECT_EQ(texts.leading, std::nullopt);
  EXPECT_EQ(texts.name, Text(NetClientLog().Name()));
  EXPECT_EQ(texts.trailing, Text("extra"));
  connection->Close(true, false);
}

// The service name is matched by ASCII case, whatever the locale: under the
// Turkish one the C library's toupper leaves 'i' as it is, which made
// "credentials" a standard connect.
TEST_F(ClientConnectionTextsTest, TheCredentialServiceIsKnownInAnyCaseUnderTheTurkishLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "scripts/setup generates the tr_TR.UTF-8 locale";
  for (const char* service : {"credentials", "Credentials"}) {
    SCOPED_TRACE(service);
    auto connection = NewConnection();
    connection->SetCoreValueA(std::string("info"));
    connection->SetCoreSettings(std::string("extra"));
    connection->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, std::string(service), "");
    TestHostConnection* host = factory_->LatestHost();
    ASSERT_TRUE(host->WaitForClientText(ClientTextKind::Trailing));
    EXPECT_EQ(host->ClientTexts().leading, std::nullopt);
    connection->Close(true, false);
  }
  std::setlocale(LC_ALL, before.c_str());
}

// A setting too long for its text in the opening is refused before anything
// starts, not halfway through the connect.
TEST_F(ClientConnectionTextsTest, ASettingTooLongForTheOpeningIsRefusedAtConnect) {
  struct Case {
    const char* name;
    Reference valueA, valueB, settings;
  };
  const Case cases[] = {
      {"name", {}, std::string(client_texts::ClientNameRecord::kTextArea, 'n'), {}},
      {"leading text", std::string(client_texts::LeadingTextRecord::kTextArea, 'l'), {}, {}},
      {"trailing text", {}, {}, std::string(client_texts::TrailingTextRecord::kTextArea, 't')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = NewConnection();
    connection->SetCoreValueA(c.valueA);
    connection->SetCoreValueB(c.valueB);
    connection->SetCoreSettings(c.settings);
    EXPECT_THROW(
        connection->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", ""),
        InvalidArgumentError);
    EXPECT_EQ(connection->State(), ConnectionState::Idle);
  }
  // One that just fits goes whole.
  auto connection = NewConnection();
  connection->SetCoreValueB(std::string(client_texts::ClientNameRecord::kTextArea - 1, 'n'));
  EXPECT_EQ(SignInAndLeave(*connection).name, Text(std::string(client_texts::ClientNameRecord::kTextArea - 1, 'n')));
}

// ConnectEx's pending text reaches the host once the transport has
// connected, before the sign-in; a connect without one sends none.
TEST_F(ClientConnectionTextsTest, ThePendingTextReachesTheHostOnceConnected) {
  struct Case {
    const char* name;
    bool connectEx;
    std::string pending;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"a pending text", true, "open ticket 42", {"open ticket 42"}},
      {"an empty one sends none", true, "", {}},
      {"a plain connect sends none", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = NewConnection();
    if (c.connectEx) {
      connection->ConnectEx("tls", "host.example", 2303, "session", "", c.pending);
    } else {
      connection->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
    }
    TestHostConnection* host = factory_->LatestHost();
    // The trailing record is the opening's last; the host has then read
    // whatever came before the sign-in.
    ASSERT_TRUE(host->WaitForClientText(ClientTextKind::Name));
    if (!c.received.empty()) {
      ASSERT_TRUE(host->WaitForClientText(ClientTextKind::Pending));
    }
    ASSERT_TRUE(host->WaitForOutcome().has_value());
    EXPECT_EQ(host->ClientTexts().pending, c.received);
    connection->Close(true, false);
  }
}

TEST_F(ClientConnectionTextsTest, APendingTextTooLongForItsRecordIsRefusedAtConnect) {
  auto connection = NewConnection();
  EventRecorder<ConnectionStatusArgs> statuses(connection->StatusChanged);
  const std::string tooLong(client_texts::PendingTextRecord::kTextArea, 'p');
  EXPECT_THROW(connection->ConnectEx("tls", "host.example", 2303, "session", "", tooLong), InvalidArgumentError);
  EXPECT_EQ(connection->State(), ConnectionState::Idle);
  // Refused before the engine was asked to start.
  for (const auto& status : statuses.Raised()) EXPECT_NE(status.Value, connection_status::kTransportCreated);
}

}  // namespace
}  // namespace korvi
