#pragma once
// One HTTP client of a gateway: libcurl handles bound to one host, port and guarded address
// (the client never resolves names itself), with the gateway's fixed headers and time limits.
// Redirects are not followed and the body is not decoded here: the gateway does both itself.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "net/address.hpp"
#include "records/probe_record.hpp"

namespace qaymora::net {

struct ClientSettings {
  std::string host;  // as in the URL (IPv6 in brackets)
  std::uint16_t port = 0;
  IpAddress address;  // the one address that passed the guard
  bool insecure = false;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds requestTimeout{45'000};
  std::string userAgent;
};

// Takes body bytes as they arrive instead of the response keeping them; false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// Sees the final response's status and headers before any body byte; false stops the transfer.
using HeadersCheck = std::function<bool(long status, const records::HeaderMap& headers)>;

struct HttpRequest {
  std::string url;  // absolute, host in ASCII
  bool head = false;
  std::size_t bodyCap = 0;
  std::stop_token cancel;
  // Headers added to (or replacing, by name) the client's fixed ones, as "Name: value".
  std::vector<std::string> extraHeaders;
  BodySink sink;  // when set, the body is streamed here and `body` stays empty
  HeadersCheck onHeaders;
};

struct HttpResponse {
  using Clock = std::chrono::steady_clock;

  bool headersReceived = false;  // the final (non-1xx) response's header block arrived
  long status = 0;
  std::string httpVersion;
  records::HeaderMap headers;              // lower-case names, unprintable values replaced
  std::optional<std::string> rawLocation;  // the first Location value as sent
  std::string body;                        // wire bytes, never more than the cap
  bool truncated = false;                  // the body went past the cap and was cut
  std::uint64_t streamedBytes = 0;         // bytes handed to the request's sink
  bool sinkRefused = false;                // the sink asked to stop
  std::string remoteIp;
  Clock::time_point sentAt, headersAt, finishedAt;

  // Failure of the exchange (nothing of it when `failureKind` is empty).
  std::string failureKind;   // "timeout", "certificate", "connect", "body" or "http"
  std::string failureChain;  // the error and its causes, as describeErrorChain gives them
  bool cancelled = false;    // stopped because the run was cancelled
};

// "DadidadEzo/1.4.0 (+{product page})": what every request of the application says it is.
std::string userAgent();

// The header map rule: a value holding any byte outside 0x20–0x7E other than tab.
inline constexpr std::string_view kUnprintableHeader = "<غير نصّي>";
bool isPrintableHeaderValue(std::string_view value);

class HttpClient {
 public:
  // The client, or the reason it could not be made (an error chain text).
  static std::variant<std::shared_ptr<HttpClient>, std::string> create(ClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One request. Safe to call from several threads at once.
  HttpResponse perform(const HttpRequest& request);

  // The trust store, loaded at the first TLS connection so plain http never pays for it.
  struct LazyTrust;

 private:
  explicit HttpClient(ClientSettings settings);
  CURL* takeHandle();
  void giveBack(CURL* handle);
  CURL* newHandle();

  ClientSettings settings_;
  std::unique_ptr<LazyTrust> trust_;
  curl_slist* headerList_ = nullptr;
  curl_slist* connectToList_ = nullptr;
  std::mutex idleMutex_;
  std::vector<CURL*> idle_;  // handles keep their connections alive between requests
};

}  // namespace qaymora::net
