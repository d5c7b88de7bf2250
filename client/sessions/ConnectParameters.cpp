/*
 * Fills the connect records from session information and gives a labeled number its text form.
 */
#include "client/sessions/ConnectParameters.h"

#include <fmt/format.h>

#include "client/sessions/EndpointAddress.h"
#include "client/sessions/SessionChoices.h"
#include "foundation/text/GuidText.h"
#include "protocol/transport/Transport.h"

namespace korvi {
namespace {

std::string HostOf(const Reference& r3) {
  // The pointer form of any_cast gives null for another type instead of throwing, so an empty or
  // unknown reference falls through to the default name.
  if (const auto* descriptor = std::any_cast<EndpointDescriptor>(&r3)) return descriptor->Address().Host();
  if (const auto* details = std::any_cast<TransportConnectDetails>(&r3)) return details->Info.Endpoint.Address;
  return std::string(session_choice::kDefaultHostName);
}

}  // namespace

// The Aux fields are not touched and keep their earlier values.
void FillDetails(ConnectDetails& details, const SessionInfoEventArgs& info) {
  details.IdBText = GuidToText(info.IdB);
  details.IdAText = GuidToText(info.IdA);
  details.R1 = info.R1;
  details.R2 = info.R2;
  details.Code = info.Code;
  details.HostName = HostOf(info.R3);
  details.R4 = info.R4;
}

std::string LabeledNumber::ToString() const {
  std::string label;
  // A label of another type counts as empty.
  if (const auto* text = std::any_cast<std::string>(&Label)) label = *text;
  return fmt::format(fmt::runtime(session_choice::kLabeledNumberFormat), label, Number);
}

}  // namespace korvi
