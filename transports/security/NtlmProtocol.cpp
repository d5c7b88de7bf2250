/*
 * Turns one negotiate flag bit into a display text; a value that combines flags has to be split
 * into its bits by the caller first.
 */
#include "transports/security/NtlmProtocol.h"

#include <bit>

namespace korvi::ntlm {

std::string_view NegotiateFlagName(uint32_t flag) {
  // Zero and combinations end here: 0x00000003, Unicode and OEM together, has two bits set and
  // gets this text instead of either flag's name.
  if (!std::has_single_bit(flag)) return "(not a single flag)";
  switch (flag) {
    case kNegotiateUnicode: return "NEGOTIATE_UNICODE";
    case kNegotiateOem: return "NEGOTIATE_OEM";
    case kRequestTarget: return "REQUEST_TARGET";
    case kNegotiateSign: return "NEGOTIATE_SIGN";
    case kNegotiateSeal: return "NEGOTIATE_SEAL";
    case kNegotiateDatagram: return "NEGOTIATE_DATAGRAM";
    case kNegotiateLmKey: return "NEGOTIATE_LM_KEY";
    case kNegotiateNtlm: return "NEGOTIATE_NTLM";
    case kAnonymous: return "ANONYMOUS";
    case kOemDomainSupplied: return "NEGOTIATE_OEM_DOMAIN_SUPPLIED";
    case kOemWorkstationSupplied: return "NEGOTIATE_OEM_WORKSTATION_SUPPLIED";
    case kNegotiateAlwaysSign: return "NEGOTIATE_ALWAYS_SIGN";
    case kTargetTypeDomain: return "TARGET_TYPE_DOMAIN";
    case kTargetTypeServer: return "TARGET_TYPE_SERVER";
    case kExtendedSessionSecurity: return "NEGOTIATE_EXTENDED_SESSIONSECURITY";
    case kNegotiateIdentify: return "NEGOTIATE_IDENTIFY";
    case kRequestNonNtSessionKey: return "REQUEST_NON_NT_SESSION_KEY";
    case kNegotiateTargetInfo: return "NEGOTIATE_TARGET_INFO";
    case kNegotiateVersion: return "NEGOTIATE_VERSION";
    case kNegotiate128: return "NEGOTIATE_128";
    case kNegotiateKeyExchange: return "NEGOTIATE_KEY_EXCH";
    case kNegotiate56: return "NEGOTIATE_56";
    // Exactly one bit is set at this point, but no constant above covers it, as with 0x00000008 or
    // 0x00000100.
    default: return "reserved";
  }
}

}  // namespace korvi::ntlm
