// A text that holds a password: a std::string whose whole buffer is wiped with
// OPENSSL_cleanse whenever the text is given back or replaced, so a password
// does not linger in freed memory. It reads as a std::string everywhere;
// copies made into a plain std::string are that string's business.
#pragma once

#include <string>
#include <utility>

#include <openssl/crypto.h>

namespace korvi {

class SecretText : public std::string {
 public:
  using std::string::string;
  SecretText() = default;
  SecretText(const std::string& text) : std::string(text) {}             // NOLINT: reads as a string
  SecretText(std::string&& text) noexcept : std::string(std::move(text)) {}  // NOLINT
  SecretText(const SecretText& other) : std::string(other) {}
  SecretText(SecretText&& other) noexcept : std::string(std::move(other)) {}
  ~SecretText() { Wipe(); }

  SecretText& operator=(const SecretText& other) {
    if (this != &other) {
      Wipe();
      std::string::operator=(other);
    }
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      Wipe();
      std::string::operator=(std::move(other));
    }
    return *this;
  }

  // Overwrites every byte the buffer has (a short text lives inside the
  // object, a moved-from one may keep its bytes there) and empties the text.
  void Wipe() noexcept {
    OPENSSL_cleanse(data(), capacity());
    clear();
  }
};

}  // namespace korvi
