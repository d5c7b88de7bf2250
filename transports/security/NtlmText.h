// Texts as the NTLM messages carry them: UTF-16LE, or one byte per character
// (ISO-8859-1) when the peer did not agree to Unicode. Texts come in as UTF-8;
// bytes that are not valid UTF-8 become U+FFFD.
#pragma once

#include <string_view>

#include "transports/security/SecretBytes.h"

namespace korvi {

// Results are SecretBytes because passwords pass through here.
SecretBytes Utf16Le(std::string_view utf8);
SecretBytes UpperCaseUtf16Le(std::string_view utf8);
SecretBytes OemBytes(std::string_view utf8);
// The message's encoding: UTF-16LE when `unicode`, else OemBytes.
SecretBytes NtlmTextBytes(std::string_view utf8, bool unicode);

}  // namespace korvi
