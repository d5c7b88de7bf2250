// The test host's side of the sign-in on channel 16, built from the client's
// own record table and payload types. It reads the client's records (already
// inflated) and answers them on one of the two roads:
// - key exchange: the client offers keys (record 409), the host confirms them
//   (306) and takes the client's accepting step as the end;
// - NTLM: the host offers the NTLM method, sends a challenge, checks the
//   client's NTLMv2 response against its own account as a real server does,
//   then runs a signed key exchange and confirms the end. A wrong password is
//   refused with a failure-code record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "foundation/core/Stream.h"
#include "testsupport/NtlmTestServer.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::testing {

enum class SignInRoad { KeyExchange, Ntlm };

// How the host behaves during the sign-in, for tests of hostile hosts: as a
// host should, going quiet after the client's first record (it keeps the
// connection and answers nothing more), sending a final record (405) as its
// very first, before any authentication, never opening its side of the
// sign-in's channel at all, or never announcing itself once the transport is
// up (TLS handshake or WebSocket upgrade done), so no session ever starts.
enum class SignInQuirk { None, QuietMidSignIn, FinalRecordFirst, QuietBeforeSignIn, QuietAfterTransport };

struct TestHostAccount {
  SignInQuirk Quirk = SignInQuirk::None;
  std::string Domain = "KORVI";
  std::string User = "tester";
  std::string Password = "test-password";
  // The name the client signs in with: domain, separator, user.
  std::string SignInName() const { return Domain + "\\" + User; }
};

// The value of the failure-code record that refuses a wrong password.
constexpr int32_t kHostRefusedCredentials = static_cast<int32_t>(0x80070005u);

struct SignInHostOutcome {
  bool SignedIn = false;
  bool Refused = false;
  std::string Failure;                                // why the host gave up, when it did
  std::vector<int32_t> ClientRecords;                 // types received, in order
  std::shared_ptr<SecureChannelHandshake> Handshake;  // completed when signed in
};

class SignInHostSide {
 public:
  using SendRecord = std::function<void(const std::vector<uint8_t>& recordBytes)>;

  SignInHostSide(SignInRoad road, TestHostAccount account);

  // Plays the host's part until the sign-in ends either way. `fromClient`
  // gives the client's decoded channel bytes; `send` takes whole records.
  // `lastRecordRead`, when set, is called once the host has read the client's
  // last record of a sign-in that ends in an answer (the end notice or the
  // refusal), before that answer goes out: the client's later bytes belong to
  // what follows the sign-in.
  SignInHostOutcome Run(Stream& fromClient, const SendRecord& send, std::stop_token stop = {},
                        const std::function<void()>& lastRecordRead = {});

 private:
  // Makes the host's key pair of the NTLM road's key exchange (once), while
  // the host waits for the client anyway. The pair is this sign-in's own and
  // is offered only after the client has proved its password.
  void PrepareKeys();
  void RunKeyExchange(Stream& in, const SendRecord& send, std::stop_token stop, SignInHostOutcome& outcome);
  void RunNtlm(Stream& in, const SendRecord& send, std::stop_token stop, SignInHostOutcome& outcome);
  void LastRecordRead() const {
    if (last_record_read_) last_record_read_();
  }

  SignInRoad road_;
  TestHostAccount account_;
  std::shared_ptr<SecureChannelHandshake> handshake_;  // the prepared initiator, if any
  KeyExchangeOffer offer_;
  std::vector<uint16_t> suites_;
  std::function<void()> last_record_read_;  // set for one Run
};

}  // namespace korvi::testing
