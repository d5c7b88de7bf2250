/*
 * Looks up the text for a status code in a fixed table that is built on the first call and only
 * read afterwards.
 */
#include <map>

#include "client/errors/ResourceStrings.h"

namespace korvi {

std::string StatusText(int32_t code) {
  static const std::map<int32_t, std::string> texts = {
      {0, "Ready"},
      {200, "Connecting to the server"},
      {9200, "Connecting through the relay"},
      {400, "Waiting for the server"},
      {800, "Negotiating security"},
      {999, "Secure connection established"},
      {1000, "Starting the connection"},
      {1040, "Resolving the host name"},
      {1080, "Opening the network connection"},
      {1200, "Signing in"},
      {1400, "Checking the sign-in"},
      {1800, "Opening the session"},
      {1999, "Session opened"},
      {2200, "Disconnecting"},
      {3000, "Disconnected"},
      {3999, "Connection failed"},
  };
  // Codes match exactly and not by range: 1400 has a text, while 1401 gives an empty string.
  const auto it = texts.find(code);
  return it == texts.end() ? std::string() : it->second;
}

}  // namespace korvi
