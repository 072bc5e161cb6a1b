/*
 * Runs single HTTP exchanges through libcurl for a client bound to one host, port and guarded
 * address. create builds the fixed header and connect-to lists and a first handle. perform borrows
 * a handle from a small idle pool, points the header, body and progress callbacks at an Exchange
 * on its own stack, runs the transfer, then clears those pointers and returns the handle.
 * takeHeader fills in status and headers, and takeBody keeps, streams or discards the body under
 * the cap. Each deliberate stop is told apart from a real failure, which classifyFailure sorts
 * into a kind.
 */
#include "net/http_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "net/content_decoding.hpp"
#include "net/curl_library.hpp"
#include "net/trust_store.hpp"

namespace qaymora::net {

namespace {

using Clock = std::chrono::steady_clock;
// How much of a 3xx body is read and thrown away before the transfer is stopped: a 70 KiB redirect
// body is cut once the discarded total passes 65,536 bytes.
constexpr std::size_t kRedirectBodyAllowance = 64 * 1024;
// At most this many handles wait in the idle pool; giveBack cleans up any handle beyond it.
constexpr std::size_t kIdleHandlesKept = 4;

// Only called once a client exists, which needs the library loaded.
const CurlLibrary& curl() {
  return *curlLibrary();
}

// State of one exchange, seen by the libcurl callbacks.
struct Exchange {
  CURL* handle;
  const HttpRequest& request;
  HttpResponse& response;
  // Status of the latest status line, so the blank line after a 1xx interim response can be told
  // from the one that ends the final header block.
  long currentStatus = 0;
  // Set at the final header block for any 3xx status; takeBody then counts bytes instead of
  // keeping them.
  bool discardBody = false;
  std::size_t discarded = 0;
  // Marks a stop made on purpose by returning 0 from a callback, so perform does not report the
  // resulting write error as a failure.
  bool stoppedOnPurpose = false;
  // Set by onProgress when the stop token fires; perform then reports cancellation and nothing
  // else.
  bool cancelled = false;
  bool reserved = false;
  // Points at the stored value of the last header line, so a folded continuation can rewrite it;
  // reset when a new status line clears the headers it pointed into.
  std::string* lastValue = nullptr;
  // The last value before the printable check, so folded pieces are joined from the bytes as sent.
  std::string lastRawValue;
};

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  HttpResponse& r = x.response;
  if (r.headersReceived) return length;  // trailers after the body are not headers
  // A status line starts a new block (interim or final), dropping the headers and Location of any
  // earlier one. Up to three digits after the first space make the status: "HTTP/1.1 301 Moved"
  // gives 301, "HTTP/2 200" gives 200, and no digits give 0.
  if (line.substr(0, 5) == "HTTP/") {
    r.headers.clear();
    r.rawLocation.reset();
    x.lastValue = nullptr;
    std::size_t space = line.find(' ');
    x.currentStatus = 0;
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        x.currentStatus = x.currentStatus * 10 + (line[i] - '0');
      }
    }
    return length;
  }
  // The blank line ends a header block; only a final block marks headersReceived, stamps headersAt
  // and fixes the status.
  if (line.empty()) {
    if (x.currentStatus >= 100 && x.currentStatus < 200) return length;  // interim response
    r.headersReceived = true;
    r.headersAt = Clock::now();
    r.status = x.currentStatus;
    x.discardBody = r.status >= 300 && r.status < 400;
    // Returning 0 from the header callback makes libcurl end the transfer with a write error,
    // which stoppedOnPurpose keeps out of the failure report.
    if (x.request.onHeaders && !x.request.onHeaders(r.status, r.headers)) {
      x.stoppedOnPurpose = true;
      return 0;
    }
    return length;
  }
  // The continuation is joined to the raw value with one space and the stored value is recomputed
  // from the whole, so one unprintable piece turns the entire value into the placeholder.
  if ((line.front() == ' ' || line.front() == '\t') && x.lastValue) {  // folded line
    x.lastRawValue += ' ';
    x.lastRawValue += trimOws(line);
    *x.lastValue =
        isPrintableHeaderValue(x.lastRawValue) ? x.lastRawValue : std::string(kUnprintableHeader);
    return length;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = asciiLower(line.substr(0, colon));
  std::string_view value = trimOws(line.substr(colon + 1));
  // Only the first Location is kept as rawLocation, exactly as sent and without the printable
  // check.
  if (name == "location" && !r.rawLocation) r.rawLocation = std::string(value);
  // Names are lower-cased, so differently cased repeats share one list, kept in arrival order.
  auto& values = r.headers[name];
  values.push_back(isPrintableHeaderValue(value) ? std::string(value)
                                                 : std::string(kUnprintableHeader));
  x.lastValue = &values.back();
  x.lastRawValue = std::string(value);
  return length;
}

// A large body buffer asks for huge pages (a few faults instead of one per 4 KiB page as the body
// arrives). Only advice: where the system does not follow it nothing changes.
void adviseHugePages(std::string& buffer) {
  constexpr std::size_t kPage = 4096;
  // Buffers under 2 MiB (2u << 20 = 2,097,152 bytes) get no advice. The range shrinks to whole 4
  // KiB pages: a buffer at 0x1010 is advised from 0x2000 up to the last page boundary inside its
  // capacity.
  if (buffer.capacity() < (2u << 20)) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  std::uintptr_t last = (begin + buffer.capacity()) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (x.discardBody) {  // a redirect's body is not wanted; a little is read to keep the line
    x.discarded += length;
    if (x.discarded > kRedirectBodyAllowance) {
      x.stoppedOnPurpose = true;
      return 0;
    }
    return length;
  }
  if (x.request.sink) {
    // Room under the cap counts bytes already streamed, and the min keeps it at zero instead of
    // wrapping. With a cap of 100, 90 bytes streamed and a 30-byte chunk, 10 bytes reach the sink,
    // then truncated is set and the transfer stops.
    std::uint64_t room =
        x.request.bodyCap - std::min<std::uint64_t>(x.request.bodyCap, x.response.streamedBytes);
    const bool over = length > room;
    std::string_view chunk(data, over ? static_cast<std::size_t>(room) : length);
    x.response.streamedBytes += chunk.size();
    // An empty chunk, when no room is left, is never handed to the sink.
    if (!chunk.empty() && !x.request.sink(chunk)) {
      x.response.sinkRefused = true;
      x.stoppedOnPurpose = true;
      return 0;
    }
    if (over) {
      x.response.truncated = true;
      x.stoppedOnPurpose = true;
      return 0;
    }
    return length;
  }
  std::string& body = x.response.body;
  if (!x.reserved) {
    x.reserved = true;
    // Room for the announced length at once: growing an 8 MiB buffer step by step costs more
    // than reading it.
    curl_off_t announced = -1;
    // The announced length is -1 when the server sent none, and then only the first chunk's size
    // is reserved. With 3 MiB announced under an 8 MiB cap, 3 MiB is reserved, which is enough for
    // the huge-page advice.
    curl().easyGetinfo(x.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::size_t expected = announced > 0 ? static_cast<std::size_t>(announced) : length;
    body.reserve(std::min(x.request.bodyCap, std::max(expected, length)));
    adviseHugePages(body);
  }
  // The cap can fall mid-chunk: the part that fits is kept, truncated is set and the rest is
  // refused.
  std::size_t room = x.request.bodyCap - std::min(x.request.bodyCap, body.size());
  if (length > room) {
    body.append(data, room);
    x.response.truncated = true;
    x.stoppedOnPurpose = true;
    return 0;  // stops the transfer
  }
  body.append(data, length);
  return length;
}

// libcurl is C: nothing may be thrown through it. A failure (out of memory) stops the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    return takeHeader(data, size, count, user);
  } catch (...) {
    return 0;
  }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    return takeBody(data, size, count, user);
  } catch (...) {
    return 0;
  }
}

// Called regularly while libcurl works, because NOPROGRESS is off on every handle; a non-zero
// return aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& x = *static_cast<Exchange*>(user);
  if (x.request.cancel.stop_requested()) {
    x.cancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// call_once loads the store a single time even when several handles start TLS together; get
// returns whatever the loaded store holds.
struct HttpClient::LazyTrust {
  std::once_flag once;
  TrustStore store;
  X509_STORE* get() {
    std::call_once(once, [this] { store = TrustStore::load(); });
    return store.get();
  }
};

namespace {

// SSL_CTX_set1_cert_store shares the loaded store with the context by taking a reference, so one
// store serves every handle; the empty store made otherwise is handed over to the context.
CURLcode onSslContext(CURL*, void* sslContext, void* user) {
  auto* trust = static_cast<HttpClient::LazyTrust*>(user);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (X509_STORE* store = trust->get()) {
    SSL_CTX_set1_cert_store(ctx, store);
  } else {
    // No trusted certificate at all: every certificate then fails as of unknown issuer.
    SSL_CTX_set_cert_store(ctx, X509_STORE_new());
  }
  return CURLE_OK;
}

// Failures before any HTTP exchange takes place: name resolution, the TCP connect, and the TLS
// setup and verification codes listed.
bool isConnectionLayer(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// Every connection-layer code but name resolution and the TCP connect is TLS's.
bool isTlsLayer(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return false;
    default:
      return isConnectionLayer(rc);
  }
}

// Checked in order: any timeout first (libcurl's code or the system's ETIMEDOUT, so a connect that
// timed out is "timeout"), then connection codes split into "certificate" and "connect", then a
// bad encoding or short body as "body", and "http" for the rest.
std::string classifyFailure(CURLcode rc, long osErrno) {
  if (rc == CURLE_OPERATION_TIMEDOUT || osErrno == ETIMEDOUT) return "timeout";
  if (isConnectionLayer(rc)) return isTlsLayer(rc) ? "certificate" : "connect";
  if (rc == CURLE_BAD_CONTENT_ENCODING || rc == CURLE_PARTIAL_FILE) return "body";
  return "http";
}

// HTTP/1.1 itself and any code not listed, 0 included, both give "HTTP/1.1".
std::string versionText(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2.0";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3.0";
    default:
      return "HTTP/1.1";
  }
}

}  // namespace

std::string userAgent() {
  return "DadidadEzo/1.4.0 (+" + std::string(kProductPage) + ")";
}

// Any byte outside printable ASCII other than tab fails the value; an empty value passes.
bool isPrintableHeaderValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7e) || b == '\t';
  });
}

std::variant<std::shared_ptr<HttpClient>, std::string> HttpClient::create(ClientSettings settings) {
  std::string unavailable;
  // When the library cannot be loaded, its reason text is returned and no client is made.
  if (!curlLibrary(&unavailable)) return unavailable;
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(settings)));
  const ClientSettings& s = client->settings_;
  std::string ip = s.address.v6 ? "[" + s.address.text() + "]" : s.address.text();
  // Any host and port of this client's requests connects to the guarded address.
  std::string connectTo = "::" + ip + ":" + std::to_string(s.port);
  client->connectToList_ = curl().slistAppend(nullptr, connectTo.c_str());
  std::string headers[] = {"User-Agent: " + s.userAgent, "Accept: */*",
                           "Accept-Encoding: " + std::string(kAcceptEncoding)};
  for (const auto& h : headers) {
    curl_slist* next = curl().slistAppend(client->headerList_, h.c_str());
    // An early return drops `client`, whose destructor frees the lists built so far and any pooled
    // handle.
    if (!next) return describeErrorChain({"curl_slist_append failed", "out of memory"});
    client->headerList_ = next;
  }
  if (!client->connectToList_)
    return describeErrorChain({"curl_slist_append failed", "out of memory"});
  client->trust_ = std::make_unique<LazyTrust>();
  // One handle is made now, so a libcurl that cannot start fails create rather than the first
  // request; it waits in the idle pool.
  CURL* first = client->newHandle();
  if (!first) return describeErrorChain({"curl_easy_init failed", "libcurl could not start"});
  client->idle_.push_back(first);
  return client;
}

HttpClient::HttpClient(ClientSettings settings) : settings_(std::move(settings)) {}

HttpClient::~HttpClient() {
  for (CURL* h : idle_)
    curl().easyCleanup(h);
  curl().slistFreeAll(headerList_);
  curl().slistFreeAll(connectToList_);
}

CURL* HttpClient::newHandle() {
  CURL* h = curl().easyInit();
  if (!h) return nullptr;
  curl().easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  // No redirect following and no proxy, not even one from the environment; only http and https are
  // allowed, and CONNECT_TO sends every connection to the guarded address.
  curl().easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easySetopt(h, CURLOPT_PROXY, "");
  curl().easySetopt(h, CURLOPT_NOPROXY, "*");
  curl().easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easySetopt(h, CURLOPT_CONNECT_TO, connectToList_);
  curl().easySetopt(h, CURLOPT_HTTPHEADER, headerList_);
  curl().easySetopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl().easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                    static_cast<long>(settings_.connectTimeout.count()));
  curl().easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.requestTimeout.count()));
  // HTTP/2 is offered over TLS only; plain http stays on HTTP/1.1.
  curl().easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl().easySetopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // No default certificate file or directory is used: verified connections get their trust store
  // only through onSslContext.
  curl().easySetopt(h, CURLOPT_CAINFO, nullptr);
  curl().easySetopt(h, CURLOPT_CAPATH, nullptr);
  if (settings_.insecure) {
    curl().easySetopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl().easySetopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl().easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easySetopt(h, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    curl().easySetopt(h, CURLOPT_SSL_CTX_DATA, trust_.get());
  }
  curl().easySetopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl().easySetopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl().easySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  // Without this, onProgress is never called and a stop request could not end a transfer.
  curl().easySetopt(h, CURLOPT_NOPROGRESS, 0L);
  return h;
}

CURL* HttpClient::takeHandle() {
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return newHandle();
}

void HttpClient::giveBack(CURL* handle) {
  std::lock_guard lock(idleMutex_);
  if (idle_.size() < kIdleHandlesKept) {
    idle_.push_back(handle);
  } else {
    curl().easyCleanup(handle);
  }
}

HttpResponse HttpClient::perform(const HttpRequest& request) {
  HttpResponse response;
  response.sentAt = Clock::now();
  CURL* h = takeHandle();
  if (!h) {
    response.failureKind = "http";
    response.failureChain =
        describeErrorChain({"curl_easy_init failed", "libcurl could not start"});
    response.finishedAt = Clock::now();
    return response;
  }
  // x and errorBuffer live on this stack frame. The callbacks reach them through the pointers set
  // below, and those pointers are cleared before the handle goes back to the pool.
  Exchange x{h, request, response, 0, false, 0, false, false, false, nullptr, {}};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl().easySetopt(h, CURLOPT_URL, request.url.c_str());
  if (request.head) {
    curl().easySetopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl().easySetopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl().easySetopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // A request with headers of its own gets the fixed list with those added or replaced.
  curl_slist* requestHeaders = nullptr;
  if (!request.extraHeaders.empty()) {
    auto nameOf = [](std::string_view line) { return asciiLower(line.substr(0, line.find(':'))); };
    for (curl_slist* item = headerList_; item; item = item->next) {
      std::string name = nameOf(item->data);
      bool replaced = std::any_of(request.extraHeaders.begin(), request.extraHeaders.end(),
                                  [&](const std::string& extra) { return nameOf(extra) == name; });
      if (!replaced) requestHeaders = curl().slistAppend(requestHeaders, item->data);
    }
    for (const auto& extra : request.extraHeaders)
      requestHeaders = curl().slistAppend(requestHeaders, extra.c_str());
    curl().easySetopt(h, CURLOPT_HTTPHEADER, requestHeaders);
  }
  curl().easySetopt(h, CURLOPT_HEADERDATA, &x);
  curl().easySetopt(h, CURLOPT_WRITEDATA, &x);
  curl().easySetopt(h, CURLOPT_XFERINFODATA, &x);

  CURLcode rc = curl().easyPerform(h);
  response.finishedAt = Clock::now();
  // Version and peer address are read only after a final header block arrived.
  if (response.headersReceived) {
    long version = 0;
    curl().easyGetinfo(h, CURLINFO_HTTP_VERSION, &version);
    response.httpVersion = versionText(version);
    char* ip = nullptr;
    if (curl().easyGetinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) response.remoteIp = ip;
  }
  // Cancellation wins over every other result. A write error after a deliberate stop is no
  // failure. A callback that threw also returned 0 but left stoppedOnPurpose unset, so it is
  // reported as "http".
  if (x.cancelled) {
    response.cancelled = true;
  } else if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && x.stoppedOnPurpose)) {
    long osErrno = 0;
    curl().easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    std::vector<std::string> chain{curl().easyStrerror(rc)};
    // libcurl's detail message is added only when it differs from the code's own text.
    if (errorBuffer[0] && chain.front() != errorBuffer) chain.emplace_back(errorBuffer);
    response.failureChain = describeErrorChain(chain);
    response.failureKind = classifyFailure(rc, osErrno);
  }
  // Cleared so the pooled handle no longer points into this finished call's stack.
  curl().easySetopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl().easySetopt(h, CURLOPT_HEADERDATA, nullptr);
  curl().easySetopt(h, CURLOPT_WRITEDATA, nullptr);
  curl().easySetopt(h, CURLOPT_XFERINFODATA, nullptr);
  if (requestHeaders) {
    // The fixed list is put back before the merged one is freed, because the handle still refers
    // to whichever list was set.
    curl().easySetopt(h, CURLOPT_HTTPHEADER, headerList_);
    curl().slistFreeAll(requestHeaders);
  }
  giveBack(h);
  return response;
}

}  // namespace qaymora::net
