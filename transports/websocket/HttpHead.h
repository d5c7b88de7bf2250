// The in-memory form of one HTTP/1.1 message head: its raw lines, its header
// fields by normalised name, and the request and response heads built from them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// The raw lines of one head in arrival order, each with its terminator; a
// folded continuation line is appended to the line before it.
struct HttpHeaderLines {
  std::vector<std::string> Lines;
};

struct HttpHeaderValues {
  std::vector<std::string> Values;
};

// Header names are case-insensitive, so they are kept trimmed and lower-cased;
// the lookups of the handshake use the same function.
std::string NormalizeHeaderName(std::string_view name);

class HttpHeaderCollection {
 public:
  void Add(std::string_view name, std::string value);
  // The values under a name, or null when it is absent.
  const HttpHeaderValues* Find(std::string_view name) const;
  // The first value of a name, or an empty text when it is absent.
  std::string First(std::string_view name) const;
  std::size_t Count() const { return fields_.size(); }

 private:
  std::map<std::string, HttpHeaderValues, std::less<>> fields_;
};

class HttpResponseHead {
 public:
  HttpResponseHead() = default;
  HttpResponseHead(std::string version, std::string status, std::string reason, HttpHeaderCollection headers)
      : version_(std::move(version)), status_(std::move(status)), reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  const std::string& Version() const { return version_; }
  const std::string& Status() const { return status_; }
  const std::string& Reason() const { return reason_; }
  const HttpHeaderCollection& Headers() const { return headers_; }
  void SetVersion(std::string v) { version_ = std::move(v); }
  void SetStatus(std::string v) { status_ = std::move(v); }
  void SetReason(std::string v) { reason_ = std::move(v); }
  void SetHeaders(HttpHeaderCollection v) { headers_ = std::move(v); }

 private:
  std::string version_, status_, reason_;
  HttpHeaderCollection headers_;
};

class HttpRequestHead {
 public:
  HttpRequestHead() = default;
  HttpRequestHead(std::string method, std::string target, std::string version, HttpHeaderCollection headers)
      : method_(std::move(method)), target_(std::move(target)), version_(std::move(version)),
        headers_(std::move(headers)) {}
  const std::string& Method() const { return method_; }
  const std::string& Target() const { return target_; }
  const std::string& Version() const { return version_; }
  const HttpHeaderCollection& Headers() const { return headers_; }
  void SetMethod(std::string v) { method_ = std::move(v); }
  void SetTarget(std::string v) { target_ = std::move(v); }
  void SetVersion(std::string v) { version_ = std::move(v); }
  void SetHeaders(HttpHeaderCollection v) { headers_ = std::move(v); }

 private:
  std::string method_, target_, version_;
  HttpHeaderCollection headers_;
};

}  // namespace korvi
