/*
 * Checks the two steps that turn a failed socket or resolver call into a client error code. errno
 * and getaddrinfo failures first become Winsock numbers, such as 10061 for a refused connection,
 * and MapSocketError then turns such a number into a 32-bit code. The tests pass plain numbers in,
 * so they need no network.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

#include "transports/tls/SocketErrors.h"

namespace korvi {
namespace {

TEST(SocketErrorsTest, EveryNumberMapsToACodeOfItsRow) {
  // For the ten numbers of this row only membership is checked, so the mapping may give any of the
  // four.
  const uint32_t anyOfFour[] = {0xC004C001, 0xC004C04D, 0xC004C050, 0x80004005};
  auto inRow = [&](int32_t number) {
    const uint32_t code = static_cast<uint32_t>(MapSocketError(number));
    return std::find(std::begin(anyOfFour), std::end(anyOfFour), code) != std::end(anyOfFour);
  };
  EXPECT_EQ(static_cast<uint32_t>(MapSocketError(10048)), 0xC004C04Eu);
  EXPECT_EQ(static_cast<uint32_t>(MapSocketError(10049)), 0x80004005u);
  for (int32_t number : {10050, 10051, 10091}) EXPECT_EQ(static_cast<uint32_t>(MapSocketError(number)), 0xC004C001u);
  // Membership alone would pass if all ten gave 0x80004005, so both special codes must also turn
  // up at least once.
  bool saw4D = false;
  bool saw50 = false;
  for (int32_t number : {10060, 10061, 10062, 10063, 10064, 10065, 11001, 11002, 11003, 11004}) {
    EXPECT_TRUE(inRow(number)) << number;
    saw4D |= static_cast<uint32_t>(MapSocketError(number)) == 0xC004C04Du;
    saw50 |= static_cast<uint32_t>(MapSocketError(number)) == 0xC004C050u;
  }
  EXPECT_TRUE(saw4D && saw50);
  // Nothing outside the two ranges gives the two codes of their own.
  for (int32_t number = 0; number < 12000; ++number) {
    if ((number >= 10060 && number <= 10065) || (number >= 11001 && number <= 11004)) continue;
    const uint32_t code = static_cast<uint32_t>(MapSocketError(number));
    ASSERT_TRUE(code != 0xC004C04Du && code != 0xC004C050u) << number;
  }
}

TEST(SocketErrorsTest, ErrnoAndResolverFailuresBecomeSocketErrorNumbers) {
  EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorFromErrno(EADDRINUSE), 10048);
  EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(SocketErrorFromErrno(ENETUNREACH), 10051);
  EXPECT_EQ(SocketErrorFromErrno(EPERM), 0);
  EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), 11001);
  EXPECT_EQ(SocketErrorFromResolver(EAI_AGAIN, 0), 11002);
  // EAI_SYSTEM leaves the reason in errno, so here the second argument decides.
  EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

}  // namespace
}  // namespace korvi
