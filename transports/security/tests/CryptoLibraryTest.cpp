#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "transports/security/CryptoLibrary.h"

namespace korvi {
namespace {

TEST(CryptoLibrary, EveryAlgorithmIsThere) {
  const CryptoAlgorithms& crypto = Crypto();
  EXPECT_NE(crypto.Md4, nullptr);
  EXPECT_NE(crypto.Rc4, nullptr);
  EXPECT_NE(crypto.Tls1Prf, nullptr);
  EXPECT_EQ(&Crypto(), &crypto) << "loaded once";
}

// Runs in a fresh process (the loaded library is kept process-wide), where the
// provider modules cannot be found.
TEST(CryptoLibraryDeathTest, MissingLegacyProviderIsAClearErrorOnEveryUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("OPENSSL_MODULES", "/nonexistent-korvi-modules", 1);
        int clear = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
          try {
            Crypto();
          } catch (const CryptoUnavailableError& e) {
            if (std::string(e.what()).find("legacy provider") != std::string::npos) ++clear;
          }
        }
        std::exit(clear == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvi
