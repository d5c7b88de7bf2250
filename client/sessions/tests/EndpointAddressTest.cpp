// The address text forms and the connect records: what Parse reads from the
// bar form, the text form back, and the session details filled from the
// session information.
#include <gtest/gtest.h>

#include "client/sessions/ConnectParameters.h"
#include "client/sessions/EndpointAddress.h"
#include "client/sessions/SessionChoices.h"
#include "foundation/core/KorviError.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

TEST(EndpointAddressTest, ParseReadsTheBarForm) {
  struct Case {
    const char* text;
    const char* host;
    int32_t port;
  };
  // A port that cannot be used gives 0, not an error: 65535 is the last one kept and 65536 already
  // becomes 0. Blanks and a plus sign around the number are accepted. Only the field between the
  // first and second bar counts, so "h||2" has an empty port and the 2 is not taken in its place.
  const Case cases[] = {
      {"host.example|443", "host.example", 443},
      {"host.example", "host.example", 0},
      {"host.example|", "host.example", 0},
      {"host.example|abc", "host.example", 0},
      {"host.example|70000", "host.example", 0},
      {"host.example|65536", "host.example", 0},
      {"host.example|65535", "host.example", 65535},
      {"host.example|-1", "host.example", 0},
      {"host.example| +80 ", "host.example", 80},
      {"|80", "", 80},
      {"h|1|2", "h", 1},
      {"h||2", "h", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const EndpointAddress address = EndpointAddress::Parse(c.text);
    EXPECT_EQ(address.Host(), c.host) << c.text;
    EXPECT_EQ(address.Port(), c.port) << c.text;
  }
}

TEST(EndpointAddressTest, TextFormLeavesOutPortZeroAndParsesBack) {
  EXPECT_EQ(EndpointAddress("host.example", 0).ToString(), "host.example");
  // Compares whole addresses, so both host and port must survive the round trip through text.
  const EndpointAddress address("host.example", 2303);
  EXPECT_EQ(EndpointAddress::Parse(address.ToString()), address);
}

// The constructor is stricter than Parse: text that is no number throws here, where Parse would
// give port 0.
TEST(EndpointAddressTest, PortTextMustBeANumber) {
  EXPECT_EQ(EndpointAddress("h", std::string_view("443")).Port(), 443);
  EXPECT_THROW(EndpointAddress("h", std::string_view("https")), FormatError);
}

TEST(EndpointAddressTest, DescriptorTextNamesTheKind) {
  // The kind's name goes in front of the address's bar form, giving three fields.
  const EndpointDescriptor descriptor(EndpointAddress("h", 443), TransportKind::Tls);
  EXPECT_EQ(descriptor.ToString(), "tls|h|443");
  EXPECT_EQ(EndpointDescriptor(EndpointAddress("h", 0), TransportKind::Kind5).KindName(), "local");
}

TEST(ConnectParametersTest, DetailsWithoutAnAddressUseTheDefaultHost) {
  Guid a;
  a.data1 = 1;
  Guid b;
  b.data1 = 2;
  ConnectDetails details;
  // The empty Reference in the address position is what selects the default host.
  FillDetails(details, SessionInfoEventArgs(a, b, std::string("r1"), std::string("r2"), 7, Reference(), 9));
  EXPECT_EQ(details.HostName, session_choice::kDefaultHostName);
  EXPECT_EQ(details.IdAText, GuidToText(a));
  EXPECT_EQ(details.IdBText, GuidToText(b));
  EXPECT_EQ(details.Code, 7);
  // any_cast needs the exact stored type, so this also shows that the value is kept as std::string
  // and not as a character pointer.
  EXPECT_EQ(std::any_cast<std::string>(details.R1), "r1");
  EXPECT_EQ(std::any_cast<int>(details.R4), 9);

  // Fills the same record again: the default host left by the first call must be replaced by the
  // address's host.
  FillDetails(details, SessionInfoEventArgs(a, b, {}, {}, 0,
                                            EndpointDescriptor(EndpointAddress("peer.example", 1), TransportKind::Tls),
                                            {}));
  EXPECT_EQ(details.HostName, "peer.example");
}

TEST(ConnectParametersTest, LabeledNumberText) {
  LabeledNumber n;
  n.Label = std::string("count");
  n.Number = 3;
  EXPECT_EQ(n.ToString(), "count: 3");
}

}  // namespace
}  // namespace korvi
