// Arbitrary bytes as the peer's NTLM CHALLENGE message: the client parses it,
// answers it and, when it was accepted, signs and checks a message. A
// malformed message may only be refused with ResultCodeException carrying the
// bad-structure code; anything else (a crash, an overread, another exception)
// is for the sanitizers and the fuzzer to report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/FixedSecureRandom.h"
#include "transports/security/NtlmClientContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  const std::span<const uint8_t> bytes(data, size);
  NtlmClientContext context(NtlmEnvironment{[] { return uint64_t{0}; },
                                            std::make_shared<testing::FixedSecureRandom>(0xAA),
                                            [] { return std::string("FUZZ"); }});
  context.CreateNegotiate();
  try {
    const auto answer = context.ProcessChallenge(bytes, "Domain", "User", "Password");
    if (answer.size() < 64) std::abort();
  } catch (const ResultCodeException& e) {
    if (e.Code() != result_code::kBadStructure) std::abort();
    if (context.CurrentState() != NtlmClientContext::kNegotiateBuilt &&
        context.CurrentState() != NtlmClientContext::kChallengeParsed)
      std::abort();
    return 0;
  }
  const auto signature = context.Sign(bytes);
  if (signature.size() != 16) std::abort();
  // The client's own signature is made with the other direction's key.
  context.Verify(bytes, signature);
  return 0;
}
