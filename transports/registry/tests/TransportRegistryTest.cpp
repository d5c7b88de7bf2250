/*
 * Checks scheme parsing, default ports and the registry's registration and creation rules. Small
 * fake factories make the results countable or recognisable. Most registry tests use a local
 * instance; the last one goes through the process-wide default and therefore depends on its state
 * before the test and has to reset it afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/clienterrors/ClientException.h"
#include "transports/registry/ConnectDefaults.h"
#include "transports/registry/SchemeNames.h"
#include "transports/registry/TransportRegistry.h"
#include "testsupport/MemoryDuplex.h"

namespace korvi {
namespace {

TEST(SchemeNamesTest, ParsesEveryKindsNameInAnyLetterCaseAndNothingElse) {
  const std::pair<const char*, int32_t> cases[] = {
      {"ws", 1}, {"WSS", 2}, {"Tcp", 3}, {"tls", 4}, {"LOCAL", 5},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(SchemeNames::ParseScheme(text), kind) << text;
  // "none" is a listed name without a kind, "korvi" has a default port but no kind, and "tls "
  // shows that blanks aren't trimmed.
  for (const char* text : {"none", "korvi", "", "tls ", "http"}) {
    EXPECT_THROW(SchemeNames::ParseScheme(text), OperationException) << text;
  }
}

TEST(SchemeNamesTest, NamesHoldIndexZeroAndKindsOneToFour) {
  EXPECT_EQ(SchemeNames::NameOf(0), "none");
  EXPECT_EQ(SchemeNames::NameOf(4), "tls");
  // Kind 5 parses from "local" but has no entry in the name list, so the lookup is one-way for it.
  EXPECT_THROW(SchemeNames::NameOf(5), std::out_of_range);
  EXPECT_THROW(SchemeNames::NameOf(-1), std::out_of_range);
  // Ties the two separately written lists together: a reordering of just one of them fails here.
  for (int32_t kind = 1; kind <= 4; ++kind) EXPECT_EQ(SchemeNames::ParseScheme(SchemeNames::NameOf(kind)), kind);
}

TEST(ConnectDefaultsTest, DefaultPortsBySchemeAndService) {
  // "WS" covers the lowering of the scheme; "local" is a real kind that still has no default port.
  const std::pair<const char*, int32_t> ports[] = {
      {"korvi", 2303}, {"tcp", 2303}, {"WS", 2303}, {"tls", 443}, {"wss", 443}, {"local", 0}, {"none", 0}, {"x", 0},
  };
  for (const auto& [scheme, port] : ports) EXPECT_EQ(ConnectDefaults::DefaultPort(scheme), port) << scheme;
  EXPECT_EQ(ConnectDefaults::DefaultPortForService("RemoteControl", "tls"), 443);
  EXPECT_EQ(ConnectDefaults::DefaultPortForService("Console", "ws"), 2303);
  EXPECT_EQ(ConnectDefaults::DefaultPortForService("remotecontrol", "ws"), 0) << "service names are case-sensitive";
  EXPECT_EQ(ConnectDefaults::DefaultPortForService("Other", "ws"), 0);
}

// Makes a transport only for the kind given at construction and counts every Create call,
// including those answered with null, so a test can tell which factory the registry asked.
class CountingFactory : public ITransportFactory {
 public:
  explicit CountingFactory(int32_t kind) : kind_(kind) {}
  std::shared_ptr<ITransport> Create(int32_t kind) override {
    ++created;
    if (kind != kind_) return nullptr;
    return std::make_shared<MemoryTransport>(MakeMemoryDuplex().local, static_cast<TransportKind>(kind));
  }
  int created = 0;

 private:
  int32_t kind_;
};

TEST(TransportRegistryTest, RegisteredKindsMakeNewTransportsAndOthersFail) {
  TransportRegistry registry;
  auto tls = std::make_shared<CountingFactory>(4);
  registry.RegisterTransport(4, tls);
  auto first = registry.CreateTransport(4);
  auto second = registry.CreateTransport(4);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // Kind 3 has no factory, so this throws without reaching the counter of the one for kind 4.
  EXPECT_THROW(registry.CreateTransport(3), OperationException);

  EXPECT_THROW(registry.RegisterTransport(4, std::make_shared<CountingFactory>(4)), InvalidArgumentError);
  // Two creations above plus this one make 3. Had the refused registration replaced the factory,
  // the count would have stayed at 2.
  registry.CreateTransport(4);
  EXPECT_EQ(tls->created, 3) << "the first registration stays";
}

// Returns ten times the kind as an int32_t behind the void pointer, so the caller must cast back
// to exactly that type.
class NamedService : public IKindServiceFactory {
 public:
  std::shared_ptr<void> Create(int32_t kind) override { return std::make_shared<int32_t>(kind * 10); }
};

TEST(TransportRegistryTest, KindServicesAreRegisteredOncePerKind) {
  TransportRegistry registry;
  EXPECT_THROW(registry.CreateKindService(1), ClientException);
  registry.RegisterKindService(1, std::make_shared<NamedService>());
  EXPECT_EQ(*std::static_pointer_cast<int32_t>(registry.CreateKindService(1)), 10);
  EXPECT_THROW(registry.RegisterKindService(1, std::make_shared<NamedService>()), InvalidArgumentError);
}

// Hands the current stream back unchanged; the test needs only distinct objects, not a working
// upgrade.
class NullUpgrader : public IStreamUpgrader {
 public:
  std::shared_ptr<Stream> Upgrade(std::shared_ptr<Stream> current, const StreamUpgradeRequest&) override { return current; }
  bool FlushAfterWrite() const override { return false; }
};

class NullProvider : public IStreamUpgradeProvider {
 public:
  std::unique_ptr<IStreamUpgrader> Create() override { return std::make_unique<NullUpgrader>(); }
};

TEST(TransportRegistryTest, TheDefaultRegistrysProviderIsTheEnginesFallbackProvider) {
  // Holds only while nothing earlier in the process has installed a provider on the default
  // registry.
  EXPECT_EQ(TransportRegistry::Default().CreateStreamUpgrader(), nullptr);
  EXPECT_FALSE(FallbackUpgraderProvider());
  TransportRegistry::Default().SetFallbackProvider(std::make_shared<NullProvider>());
  StreamUpgraderProvider provider = FallbackUpgraderProvider();
  ASSERT_TRUE(provider);
  auto a = provider();
  auto b = provider();
  // Both upgraders are still alive here, so different addresses prove that each call made a new
  // one.
  EXPECT_NE(a.get(), b.get());
  // Clears the process-wide hook again, so that later tests don't inherit this provider.
  TransportRegistry::Default().SetFallbackProvider(nullptr);
  EXPECT_FALSE(FallbackUpgraderProvider());
}

}  // namespace
}  // namespace korvi
