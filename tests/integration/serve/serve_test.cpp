// `qaymora serve` as a browser meets it: the real program on a free 127.0.0.1 port with scratch
// data folders and a recording xdg-open, talked to with libcurl. The launch token, Host and
// Origin checks, the embedded screens and their headers, invoke answers, events while an audit
// runs and other calls proceed, the body limit, and a clean stop on a signal.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "common/json.hpp"
#include "support/fault_server.hpp"
#include "support/line_process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FaultRequest;
using test::FaultResponse;

// Also the default whole-call timeout of Call, the wait bound in EventStream, ServeProcess's wait
// for the first line and the xdg-open poll. EventStream's own transfer gets twice this, so its
// waits give up before curl does.
constexpr auto kGuard = 60s;  // bounds a hang; nothing is measured with it

// ---- a small HTTP client --------------------------------------------------------------------

struct Reply {
  // code is libcurl's transport outcome. status is the HTTP code, or 0 when no status line
  // arrived, so tests check the two apart.
  CURLcode code = CURLE_OK;
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Aggregate-initialised in order method, path, headers, body, chunked, so tests write {"POST",
// path, headers, body}. An empty optional sends no body at all, while an empty string still goes
// as a POST with zero bytes.
struct Call {
  std::string method = "GET";
  std::string path = "/";
  std::vector<std::string> headers;
  std::optional<std::string> body;
  bool chunked = false;  // send the body with chunked transfer coding
  // Handed to CURLOPT_TIMEOUT as whole seconds for the entire transfer. The slow-client test
  // lowers it to 8 s, so a starved call fails there instead of waiting the full guard.
  std::chrono::seconds limit = kGuard;
};

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. It always
// reports the whole chunk taken, since returning less would make curl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, the status line and the blank line that ends the head
// included.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  auto& headers = *static_cast<std::map<std::string, std::string>*>(out);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) headers.clear();  // a final answer after 100 Continue
  // Lines without a colon, such as the status line or the final blank line, add nothing. A
  // repeated name keeps only its last value, so of two Set-Cookie lines the second wins.
  if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    // Removes leading spaces and then the trailing CR LF, e.g. "Cache-Control:  no-store\r\n" is
    // stored as cache-control → no-store.
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    headers[name] = value;
  }
  return size * count;
}

// Read cursor for chunked uploads. data points into the Call's body, which must outlive
// curl_easy_perform.
struct Upload {
  const std::string* data;
  std::size_t offset = 0;
};

// libcurl read callback: copies at most size*count bytes from offset on. It returns 0 once offset
// reaches the end, which ends the body and, with chunked coding, sends the closing zero-length
// chunk. E.g. a 70000-byte body with 65536 bytes offered per call goes as 65536, then 4464, then
// 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* state) {
  auto& upload = *static_cast<Upload*>(state);
  std::size_t n = std::min(size * count, upload.data->size() - upload.offset);
  std::memcpy(buffer, upload.data->data() + upload.offset, n);
  upload.offset += n;
  return n;
}

// One blocking request on a fresh easy handle to 127.0.0.1. A failure lands in reply.code instead
// of being thrown, so callers look at both code and status.
Reply send(std::uint16_t port, const Call& call) {
  // curl_global_init must run once before any handle is made. A function-local static runs it
  // exactly once, even when the async audit thread and the test thread both send.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(initialised);
  Reply reply;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + call.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops curl from using signals for its timeouts, which matters because send runs on several
  // threads at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(call.limit.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers)
    headers = curl_slist_append(headers, h.c_str());
  // Built for every call but read only by the chunked branch; the pointer is null when there is no
  // body.
  Upload upload{call.body ? &*call.body : nullptr};
  // A read callback with no known size, plus the explicit Transfer-Encoding line, makes curl
  // stream the body in chunks instead of sending a Content-Length.
  if (call.body && call.chunked) {
    headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  } else if (call.body) {
    // POSTFIELDS points at the caller's buffer, so call.body must stay alive until perform
    // returns. The explicit size sends empty bodies and bodies with NUL bytes as they are.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  // POST follows from the body options, and a handle with no body sends GET. A custom verb is
  // therefore set only for other methods, or for a GET that carries a body, as in the "body sent
  // with a read" case.
  if (call.method != "POST" && (call.method != "GET" || call.body))
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // Headers given here replace curl's own of the same name, so a test's Host: line wins. An empty
  // "Expect:" removes that header, and a name ending in ';' such as "X-Qaymora-Token;" is sent
  // with an empty value.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  reply.code = curl_easy_perform(curl);
  // Read even after a failed transfer; it stays 0 when no answer came back.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// ---- a raw connection, for clients no library would be ----------------------------------------

class RawClient {
 public:
  // Plain TCP socket to the loopback port. A failed socket() or connect() is recorded in
  // connected_ rather than thrown, so tests ASSERT on connected().
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Loops until the whole text is sent. MSG_NOSIGNAL turns a send on a connection the server
  // closed into an error return instead of a SIGPIPE that would end the test. On an error or a
  // zero return it gives false, possibly after part of the text went out.
  bool write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends `text` while reading whatever comes back, until the server closes or `limit` passes;
  // everything read. `closed` tells whether the server ended the connection.
  std::string exchange(std::string_view text, std::chrono::milliseconds limit, bool& closed) {
    std::string answer;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // The socket is switched to non-blocking above and stays that way afterwards, so neither recv
    // nor a partial send can stall past the deadline. An empty text means read only.
    bool sending = !text.empty();
    while (std::chrono::steady_clock::now() < deadline) {
      // Polls in 100 ms steps, so the deadline is checked about ten times a second. POLLOUT is
      // asked for only while text remains to send.
      pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      // Reading comes before writing, so a server that answers and closes part-way through a large
      // head is noticed instead of the sender pushing on.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
          answer.append(chunk, static_cast<std::size_t>(n));
          continue;
        }
        // recv returning 0 is an orderly close. Any error other than EAGAIN or EINTR, such as a
        // reset after the server drops the rest of a flood, counts as closed too.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          closed = true;
          break;
        }
      }
      if (sending && (p.revents & POLLOUT)) {
        // Sends at most 64 KiB at a time, so the loop goes back to polling for an answer between
        // pieces. A hard send error stops sending but keeps reading until the server closes or the
        // deadline passes.
        const ssize_t n =
            ::send(fd_, text.data(), std::min<std::size_t>(text.size(), 65536), MSG_NOSIGNAL);
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) sending = false;
        if (text.empty()) sending = false;
      }
    }
    // Also returned on timeout with whatever arrived, so callers check both the text and closed.
    return answer;
  }

 private:
  // Socket descriptor, -1 if socket() failed. The destructor closes it, which is why copying is
  // deleted.
  int fd_;
  bool connected_ = false;
};

// ---- the program under test -----------------------------------------------------------------

// `qaymora serve --port 0` with scratch data folders and a recording xdg-open first on PATH.
class ServeProcess {
 public:
  // Starts the server and blocks until it prints its address line. It throws if no line comes
  // within kGuard or the line has the wrong shape, so port, token and address are all set once it
  // returns. The default {"--no-open"} keeps the server from calling xdg-open.
  explicit ServeProcess(const fs::path& scratch, std::vector<std::string> options = {"--no-open"})
      : opened_(scratch / "opened.txt") {
    const fs::path stubs = scratch / "stubs";
    // The stub writes its arguments one per line to a .part file and then renames it, so a reader
    // polling for the record never sees it half written.
    test::writeFile(stubs / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened_.string() +
                                            ".part'\nmv '" + opened_.string() + ".part' '" +
                                            opened_.string() + "'\n");
    // owner_all gives the owner read, write and execute; the execute bit is what lets a PATH
    // lookup run the stub.
    fs::permissions(stubs / "xdg-open", fs::perms::owner_all);
    fs::create_directories(scratch / "tmp");
    // env sets these for the child alone. Data, cache and temporary folders inside the scratch
    // directory keep runs apart, and the stub directory comes first on PATH, so the server's
    // xdg-open is the stub.
    std::vector<std::string> argv = {"/usr/bin/env", "XDG_DATA_HOME=" + (scratch / "data").string(),
                                     "XDG_CACHE_HOME=" + (scratch / "cache").string(),
                                     "TMPDIR=" + (scratch / "tmp").string(),
                                     "PATH=" + stubs.string() + ":" + std::getenv("PATH")};
    // --port 0 takes any free port; the port chosen comes back in the printed line.
    for (const auto& a : test::cliCommand({"serve", "--port", "0"}))
      argv.push_back(a);
    argv.insert(argv.end(), options.begin(), options.end());
    process_.emplace(argv);
    auto line = process_->readLine(kGuard);
    if (!line) throw std::runtime_error("qaymora serve printed no address");
    // "Serving on http://127.0.0.1:{port}/?token={64 hex digits}"
    const std::string prefix = "Serving on http://127.0.0.1:";
    const std::size_t query = line->find("/?token=");
    if (line->rfind(prefix, 0) != 0 || query == std::string::npos) {
      throw std::runtime_error("printed: " + *line);
    }
    port_ =
        static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size(), query - prefix.size())));
    // 8 is the length of "/?token=", so the token is the rest of the line.
    token_ = line->substr(query + 8);
    address_ = line->substr(11);
    // The token must be exactly 64 lower-case hex digits. Rebuilding the address from the parsed
    // pieces and comparing it whole rejects any extra text on the line.
    if (token_.size() != 64 || token_.find_first_not_of("0123456789abcdef") != std::string::npos ||
        address_ != "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_) {
      throw std::runtime_error("printed: " + *line);
    }
  }

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& address() const { return address_; }
  const fs::path& openedRecord() const { return opened_; }
  // Host header value as a client of this port sends it; the raw clients put it in their heads.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The same POST a page makes, with the token header and a JSON body {command, args}. It returns
  // the raw reply, so tests can check the status and the shape of an error.
  Reply invoke(const std::string& command, const Json& args = Json::object()) const {
    return send(port_, Call{"POST",
                            "/api/invoke",
                            {"X-Qaymora-Token: " + token_, "Content-Type: application/json"},
                            dumpJson(Json{{"command", command}, {"args", args}})});
  }
  // The value of a good answer; fails the test otherwise.
  Json value(const std::string& command, const Json& args = Json::object()) const {
    Reply reply = invoke(command, args);
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto answer = parseJson(reply.body);
    if (!answer || !(*answer)["ok"].get<bool>()) {
      ADD_FAILURE() << command << ": " << reply.body;
      // Returns JSON null after recording the failure, so the test goes on; a caller comparing
      // with nullptr still sees a mismatch through the recorded failure.
      return nullptr;
    }
    return (*answer)["value"];
  }

  // Signals the server and waits for it to exit. The tests expect 0 after SIGTERM or SIGINT, and
  // 128 + SIGKILL after SIGKILL.
  int stop(int signal) {
    process_->signal(signal);
    return process_->wait();
  }

 private:
  // Where the xdg-open stub writes what it was asked to open; the file exists only after the
  // server has launched a browser.
  fs::path opened_;
  // Emplaced in the constructor body once argv is built.
  std::optional<test::LineProcess> process_;
  std::string address_, token_;
  std::uint16_t port_ = 0;
};

// ---- an event-stream reader ------------------------------------------------------------------

struct Event {
  std::string name;
  // Parsed JSON of the frame's data line; null when the line is missing or is not JSON.
  Json data;
};

// Holds one /api/events response open on its own thread. onData appends the raw bytes under mutex_
// and wakes the waiters, which parse the whole text again each time.
class EventStream {
 public:
  // thread_ is the last member declared, so url_, the mutex, the buffer and the flags all exist
  // before run() starts on it.
  EventStream(std::uint16_t port, const std::string& token)
      : url_("http://127.0.0.1:" + std::to_string(port) + "/api/events?token=" + token),
        thread_([this] { run(); }) {
    // The server greets a registered stream with a comment; events after it all arrive.
    EXPECT_TRUE(waitForText(": open\n\n")) << "the event stream did not open";
  }
  // Setting abort_ makes the progress callback stop the transfer, so join returns promptly instead
  // of waiting for the server or curl's timeout.
  ~EventStream() {
    abort_ = true;
    thread_.join();
  }

  // Wakes on every chunk and at the stream's end. It is true only if the text is present, so a
  // stream that ended or a kGuard timeout without the text gives false.
  bool waitForText(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] {
      return finished_ || raw_.find(text) != std::string::npos;
    }) && raw_.find(text) != std::string::npos;
  }
  // Waits until an event satisfies `match`; the events so far.
  std::vector<Event> waitForEvent(const std::function<bool(const Event&)>& match) {
    // Events already received count, so one that arrived before this call still matches at once.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kGuard, [&] {
      for (const auto& e : parsed())
        if (match(e)) return true;
      // Also stops waiting once the stream has ended; the caller then checks the returned list
      // itself.
      return finished_;
    });
    // Returns every event parsed so far, not just the match. Comment frames are dropped, so the
    // front is the first named event after ": open".
    return parsed();
  }
  // Waits for the server to end the stream; curl's outcome.
  std::optional<CURLcode> waitForEnd() {
    std::unique_lock lock(mutex_);
    // nullopt means the stream was still open after kGuard. Otherwise it is curl's outcome, where
    // CURLE_OK is a response the server ended properly.
    if (!changed_.wait_for(lock, kGuard, [&] { return finished_; })) return std::nullopt;
    return code_;
  }

 private:
  // Frames "event: name\ndata: json\n\n"; comment lines (":") carry no event.
  std::vector<Event> parsed() const {
    std::vector<Event> out;
    std::size_t start = 0, end;
    // Only frames closed by a blank line are taken, so a partial frame waits for more data. E.g.
    // "event: a\ndata: {\"x\":1}\n\nevent: b" yields one event, a.
    while ((end = raw_.find("\n\n", start)) != std::string::npos) {
      std::string frame = raw_.substr(start, end - start);
      start = end + 2;
      Event event;
      std::size_t at = 0;
      // The <= lets the last line of a frame, which has no newline, be read; the npos break ends
      // the loop.
      while (at <= frame.size()) {
        std::size_t stop = frame.find('\n', at);
        std::string line = frame.substr(at, stop == std::string::npos ? stop : stop - at);
        if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) event.data = parseJson(line.substr(6)).value_or(Json());
        if (stop == std::string::npos) break;
        at = stop + 1;
      }
      // Frames without an event line, such as the ": open" greeting, are dropped.
      if (!event.name.empty()) out.push_back(std::move(event));
    }
    return out;
  }

  // Runs on the curl thread. It appends under the lock, then notifies after releasing it, so woken
  // waiters can take the lock at once.
  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
    auto* stream = static_cast<EventStream*>(self);
    {
      std::lock_guard lock(stream->mutex_);
      stream->raw_.append(data, size * count);
    }
    stream->changed_.notify_all();
    return size * count;
  }
  // Returning non-zero makes curl abort the transfer; this is how the destructor ends an idle
  // stream.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<EventStream*>(self)->abort_.load() ? 1 : 0;
  }

  void run() {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Twice kGuard, so curl's own timeout never fires before the waits above, which give up after
    // one kGuard.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(2 * kGuard.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // NOPROGRESS 0 turns the progress callback on; without it abort_ would never be read.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Blocks until the server ends the response, the timeout passes or abort_ is set.
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    {
      std::lock_guard lock(mutex_);
      // finished_ and code_ are set together under the lock, so waiters that see finished_ also
      // see the outcome.
      finished_ = true;
      code_ = code;
    }
    changed_.notify_all();
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Everything received, never trimmed; parsed() reads it again from the start.
  std::string raw_;
  bool finished_ = false;
  CURLcode code_ = CURLE_OK;
  // Atomic because the destructor writes it on the test thread while onProgress reads it on the
  // curl thread.
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

// A chain of ten slow pages, so an audit of it is still crawling when it is cancelled.
void serveSlowSite(test::FaultServer& site) {
  // Allows every path, so the crawl follows the whole chain.
  site.route("/robots.txt", [](const FaultRequest&) {
    return FaultResponse::withType("text/plain", "User-agent: *\nAllow: /\n");
  });
  site.fallback([](const FaultRequest& r) {
    // "/" is page 0 and "/pN" is page N; anything else is -1. E.g. /p3 gives 3 and links to /p4,
    // /p10 links nowhere, and /p11 gets 404.
    int n = r.path == "/" ? 0 : r.path.rfind("/p", 0) == 0 ? std::atoi(r.path.c_str() + 2) : -1;
    if (n < 0 || n > 10) return FaultResponse::withStatus(404);
    std::string links;
    if (n < 10) links = "<a href=\"/p" + std::to_string(n + 1) + "\">next</a>";
    FaultResponse page = FaultResponse::html(
        "<!doctype html><html lang=en><title>t</title><body><h1>t</h1>" + links + "</body></html>");
    // Every page after the first waits 300 ms before its headers, so reaching /p10 takes about
    // three seconds, which leaves room to cancel first.
    if (r.path != "/") page.delayBeforeHeaders = 300ms;
    return page;
  });
}

class ServeTest : public ::testing::Test {
 protected:
  // A fresh scratch folder for each test. Every ServeProcess in one test shares it, so opened.txt
  // and tmp carry over between the servers of that test.
  test::TempDir scratch{"qaymora-serve"};
};

// ---- tests ------------------------------------------------------------------------------------

TEST_F(ServeTest, RefusesCallsWithoutTheTokenOrFromElsewhereAndRunsNothing) {
  ServeProcess serve(scratch.path());
  const std::string port = std::to_string(serve.port());
  const std::string good = "X-Qaymora-Token: " + serve.token();
  std::string wrong = serve.token();
  // Changes one character to another hex digit, so the wrong token keeps the right length and
  // alphabet. This sets a near miss apart from the "short token" case.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  const std::string originHere = "Origin: http://127.0.0.1:" + port;
  // The cookie name carries the port, and an unrelated cookie comes first, so the server has to
  // pick its own name out of the header.
  auto cookieOf = [&](const std::string& value) {
    return "Cookie: other=1; qaymora_session_" + port + "=" + value;
  };
  // Each refused call would save a setting if it ran.
  const std::string save =
      R"({"command":"set_setting_value","args":{"key":"report_language","value":"en"}})";
  struct Case {
    const char* name;
    Call call;
    long status;
  };
  // In these cases, 401 means no credential where the server looks, and 403 a credential found but
  // wrong, or a Host or Origin that is not this server. 405 is a body aimed at a file or the page,
  // and 400 a read that carries a body.
  const Case cases[] = {
      {"no token", {"POST", "/api/invoke", {}, save}, 401},
      {"wrong token", {"POST", "/api/invoke", {"X-Qaymora-Token: " + wrong}, save}, 403},
      {"short token", {"POST", "/api/invoke", {"X-Qaymora-Token: abc"}, save}, 403},
      {"empty token", {"POST", "/api/invoke", {"X-Qaymora-Token;"}, save}, 401},
      {"token in another header",
       {"POST", "/api/invoke", {"Authorization: " + serve.token()}, save},
       401},
      {"foreign host", {"POST", "/api/invoke", {good, "Host: evil.example:" + port}, save}, 403},
      {"other port in host", {"POST", "/api/invoke", {good, "Host: 127.0.0.1:1"}, save}, 403},
      {"foreign origin", {"POST", "/api/invoke", {good, "Origin: http://evil.example"}, save}, 403},
      {"opaque origin", {"POST", "/api/invoke", {good, "Origin: null"}, save}, 403},
      {"https origin",
       {"POST", "/api/invoke", {good, "Origin: https://127.0.0.1:" + port}, save},
       403},
      {"events without token", {"GET", "/api/events", {}, {}}, 401},
      {"events, wrong token", {"GET", "/api/events?token=" + wrong, {}, {}}, 403},
      {"page without token", {"GET", "/", {}, {}}, 401},
      {"page, wrong token", {"GET", "/index.html?token=" + wrong, {}, {}}, 403},
      {"asset, foreign host", {"GET", "/app.js", {"Host: evil.example:" + port}, {}}, 403},
      {"asset, foreign origin",
       {"GET", "/app.js", {"Origin: http://evil.example:" + port}, {}},
       403},
      {"unknown api path", {"GET", "/api/files", {}, {}}, 401},
      {"body sent to a file", {"POST", "/app.js", {good}, save}, 405},
      {"body sent to the page", {"PUT", "/?token=" + serve.token(), {}, save}, 405},
      {"wrong cookie", {"POST", "/api/invoke", {cookieOf(wrong), originHere}, save}, 403},
      {"cookie of another port",
       {"POST", "/api/invoke", {"Cookie: qaymora_session_1=" + serve.token(), originHere}, save},
       401},
      {"cookie without an origin", {"POST", "/api/invoke", {cookieOf(serve.token())}, save}, 403},
      {"cookie, foreign origin",
       {"POST", "/api/invoke", {cookieOf(serve.token()), "Origin: http://127.0.0.1:1"}, save},
       403},
      {"a launch pass never issued", {"GET", "/launch/" + std::string(64, 'a'), {}, {}}, 403},
      {"body sent with a read", {"GET", "/app.js", {"Content-Length: 5"}, "hello"}, 400},
  };
  // Every refusal must still be no-store and must carry no invoke answer.
  for (const auto& c : cases) {
    Reply reply = send(serve.port(), c.call);
    EXPECT_EQ(reply.code, CURLE_OK) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.headers["cache-control"], "no-store") << c.name;
    EXPECT_EQ(reply.body.find("\"ok\""), std::string::npos) << c.name;
  }
  // Null shows that none of the refused calls saved the setting.
  EXPECT_EQ(serve.value("get_setting_value", {{"key", "report_language"}}), nullptr);

  // The same call admitted: the server's own names, with or without a same-origin Origin.
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{good},
        {good, "Host: localhost:" + port, "Origin: http://localhost:" + port},
        {good, "Origin: http://127.0.0.1:" + port},
        {cookieOf(serve.token()), originHere}}) {
    // Each admitted form saves the same value; the first one makes it "en".
    Reply reply = send(serve.port(), {"POST", "/api/invoke", headers, save});
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  EXPECT_EQ(serve.value("get_setting_value", {{"key", "report_language"}}), "en");
  // With the token, an unknown API path is 404, where without it the answer was 401, so a caller
  // without a credential cannot tell known paths from unknown ones.
  EXPECT_EQ(send(serve.port(), {"GET", "/api/files", {good}, {}}).status, 404);
}

// Each option that would bind elsewhere, and a port above 65535, is a usage error: exit 2, nothing
// on stdout and the usage text on stderr.
TEST_F(ServeTest, CommandLineOffersNoOtherAddress) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--bind", "0.0.0.0"},
        {"serve", "--host=192.168.1.10"},
        {"serve", "--port", "70000"},
        {"serve", "--public"}}) {
    auto run = test::runCli(args);
    EXPECT_EQ(run.exitCode, 2) << args[1] << ": " << run.err;
    EXPECT_EQ(run.out, "") << args[1];
    EXPECT_NE(run.err.find("Usage: qaymora serve"), std::string::npos) << run.err;
  }
  EXPECT_NE(test::runCli({"serve", "--bind", "0.0.0.0"}).err.find("127.0.0.1 only"),
            std::string::npos);
  auto help = test::runCli({"--help"});
  EXPECT_NE(help.out.find("qaymora serve [--port N] [--no-open]"), std::string::npos);
}

TEST_F(ServeTest, ServesEveryEmbeddedFileWithItsTypeAndThePolicy) {
  ServeProcess serve(scratch.path());
  // QAYMORA_UI_DIST is the build's folder of UI files. Each file in it is fetched from the server
  // and compared byte for byte.
  const fs::path dist = QAYMORA_UI_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string rel = fs::relative(entry.path(), dist).generic_string();
    const bool page = rel == "index.html";
    // Only index.html needs the token in its query; assets are fetched with no credential at all.
    // Accept-Encoding offers compression, which the server must not apply.
    Reply reply = send(serve.port(), {"GET",
                                      "/" + rel + (page ? "?token=" + serve.token() : ""),
                                      {"Accept-Encoding: gzip, br"},
                                      {}});
    ASSERT_EQ(reply.status, 200) << rel;
    std::string expected = test::readFile(entry.path());
    if (page) {
      // The placeholder holds the launch token, nothing else changes.
      std::size_t at = expected.find("__QAYMORA_TOKEN__");
      ASSERT_NE(at, std::string::npos);
      // 17 is the length of "__QAYMORA_TOKEN__". Only the first occurrence is replaced, so the
      // page must hold the placeholder once for the bodies to match.
      expected.replace(at, 17, serve.token());
      EXPECT_NE(reply.body.find(R"(<meta name="qaymora-token" content=")" + serve.token() + "\">"),
                std::string::npos);
    }
    EXPECT_EQ(reply.body, expected) << rel;
    EXPECT_EQ(reply.headers.count("content-encoding"), 0u) << rel;
    EXPECT_EQ(reply.headers["cache-control"], "no-store") << rel;
    EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff") << rel;
    EXPECT_EQ(reply.headers["referrer-policy"], "no-referrer") << rel;
    // Each directive is matched as a substring, so the policy may hold others. connect-src has no
    // ';' in the pattern, so more sources may follow it.
    const std::string& policy = reply.headers["content-security-policy"];
    for (const char* directive :
         {"default-src 'self';", "script-src 'self';", "connect-src 'self'",
          "frame-ancestors 'none';", "object-src 'none';", "font-src 'self' data:;"})
      EXPECT_NE(policy.find(directive), std::string::npos) << rel << ": " << policy;
    const std::string ext = entry.path().extension().string();
    // Files with extensions outside this map are still fetched and compared, but their type is not
    // checked.
    const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
    };
    if (types.count(ext)) {
      EXPECT_EQ(reply.headers["content-type"], types.at(ext)) << rel;
    }
  }
  EXPECT_GE(files, 4u);  // index.html, app.js, app.css and at least one font
  // "/" serves the same page as index.html, with the placeholder filled in.
  Reply root = send(serve.port(), {"GET", "/?token=" + serve.token(), {}, {}});
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find(serve.token()), std::string::npos);
  EXPECT_EQ(root.body.find("__QAYMORA_TOKEN__"), std::string::npos);
  EXPECT_EQ(send(serve.port(), {"GET", "/missing.js", {}, {}}).status, 404);
  EXPECT_EQ(send(serve.port(), {"GET", "/../CMakeCache.txt", {}, {}}).status, 404);
}

TEST_F(ServeTest, InvokeAnswersAsTheBridgeDoes) {
  ServeProcess serve(scratch.path());
  // A value keeps its member order: the same text as `qaymora invoke`.
  Reply info = serve.invoke("app_info");
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(info.headers["content-type"], "application/json; charset=utf-8");
  auto cli = test::runCli({"invoke", "app_info"});
  ASSERT_EQ(cli.exitCode, 0);
  // The HTTP body is {"ok":true,"value":…}, with the value exactly as `qaymora invoke` prints it
  // after a parse and dump, so member order and number form must match.
  EXPECT_EQ(info.body, R"({"ok":true,"value":)" + dumpJson(*parseJson(cli.out)) + "}");
  std::vector<std::string> keys;
  const Json value = (*parseJson(info.body))["value"];
  for (const auto& [key, v] : value.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "nameAr", "maker", "makerAr", "version",
                                            "engineVersion"}));

  // A command failure carries the command's own text, unchanged; refusals are marked.
  struct Case {
    const char* command;
    const char* args;
    bool refused;
    int cliStatus;
  };
  // cliStatus 1 is a command that ran and failed; 2 is a call refused before running: an unknown
  // command, a fractional limit or a missing key. Over HTTP both answer 200 with ok false.
  const Case cases[] = {
      {"open_help", R"({"page":"faq","lang":"en"})", false, 1},
      {"load_channel_cache", R"({"name":"News"})", false, 1},
      {"no_such_command", "{}", true, 2},
      {"list_audits_page", R"({"limit":2.5,"offset":0})", true, 2},
      {"get_setting_value", "{}", true, 2},
  };
  for (const auto& c : cases) {
    Reply reply = serve.invoke(c.command, *parseJson(c.args));
    ASSERT_EQ(reply.status, 200) << c.command;
    Json answer = *parseJson(reply.body);
    // The CLI run uses the server's data folder, so both see the same stored state.
    auto direct = test::runCli({"invoke", c.command, c.args}, "",
                               {"XDG_DATA_HOME=" + (scratch.path() / "data").string()});
    ASSERT_EQ(direct.exitCode, c.cliStatus) << c.command;
    // The failure's code travels beside the text; the bridge's own refusals always have one.
    if (c.refused) EXPECT_TRUE(answer.contains("code") && answer["code"].is_string()) << c.command;
    // code, params and cause are dropped before comparing, leaving ok, error and refused. error
    // must equal the CLI's stderr without its final newline.
    for (const char* coded : {"code", "params", "cause"})
      answer.erase(coded);
    EXPECT_EQ(answer, (Json{{"ok", false},
                            {"error", direct.err.substr(0, direct.err.size() - 1)},
                            {"refused", c.refused}}))
        << c.command;
  }

  // A body that is not a call at all is a bad request.
  for (const char* body : {"", "{", "[]", R"({"args":{}})", R"({"command":null})"}) {
    // Empty, unparsable, not an object, no command or a null command: each is a 400, not a 200
    // refusal.
    Reply reply =
        send(serve.port(),
             {"POST", "/api/invoke", {"X-Qaymora-Token: " + serve.token()}, std::string(body)});
    EXPECT_EQ(reply.status, 400) << body;
  }
}

TEST_F(ServeTest, EventsReachEveryStreamAndCallsProceedWhileAnAuditRuns) {
  ServeProcess serve(scratch.path());
  {
    // The sample site, to two open streams at once.
    EventStream first(serve.port(), serve.token());
    EventStream second(serve.port(), serve.token());
    // The audit ends before value returns, yet its first progress event must still reach both
    // streams.
    Json audited =
        serve.value("run_audit", {{"url", "demo.qaymora.test"}, {"allowInsecure", false}});
    EXPECT_EQ(audited["kind"], "audited");
    // Each stream must have the run's opening-session event with the runId the call returned, so
    // events go to every open stream.
    for (EventStream* stream : {&first, &second}) {
      auto events = stream->waitForEvent([](const Event& e) { return e.name == "audit-progress"; });
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.front().name, "audit-progress");
      EXPECT_EQ(events.front().data,
                Json({{"stage", "opening-session"}, {"runId", audited["runId"]}}));
    }
  }

  // A crawl of a slow local site: progress arrives, other calls are answered meanwhile, and
  // cancel_audit stops the crawl.
  test::FaultServer site;
  serveSlowSite(site);
  EventStream stream(serve.port(), serve.token());
  // The audit call blocks until the crawl ends, so it runs on another thread while this one reads
  // events and makes other calls.
  auto audit = std::async(std::launch::async, [&] {
    return serve.invoke("run_audit", {{"url", site.url("/")}, {"allowInsecure", false}});
  });
  // Crawl events have a phase field; the opening-session event has only stage and runId.
  auto crawling = [](const Event& e) { return e.data.contains("phase"); };
  auto events = stream.waitForEvent(crawling);
  auto progress = std::find_if(events.begin(), events.end(), crawling);
  ASSERT_NE(progress, events.end()) << "no crawl progress";
  EXPECT_EQ(events.front().data["stage"], "opening-session");
  EXPECT_EQ(progress->data["runId"], events.front().data["runId"]);
  EXPECT_EQ(progress->name, "audit-progress");
  EXPECT_EQ(progress->data["phase"], "pages");

  // Answered while the crawl is still running; the next check confirms the audit had not ended at
  // that point.
  EXPECT_EQ(serve.value("app_info")["name"], "Qaymora Pro 2027");
  EXPECT_EQ(audit.wait_for(0s), std::future_status::timeout)
      << "the audit ended before the other calls were answered";
  // true means there was an audit to cancel. The cancelled run still ends with kind "audited", and
  // the last page /p10 is never fetched.
  EXPECT_EQ(serve.value("cancel_audit"), true);
  Reply finished = audit.get();
  ASSERT_EQ(finished.status, 200);
  EXPECT_EQ((*parseJson(finished.body))["value"]["kind"], "audited");
  EXPECT_EQ(site.count("/p10"), 0u);
  // Nothing is left to cancel, so the answer is false.
  EXPECT_EQ(serve.value("cancel_audit"), false);
}

// The server keeps at most eight streams: when the ninth opens, it ends the first.
TEST_F(ServeTest, ANewEventStreamEndsTheOldestBeyondEight) {
  ServeProcess serve(scratch.path());
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 9; ++i)
    streams.push_back(std::make_unique<EventStream>(serve.port(), serve.token()));
  // CURLE_OK shows the server ended the oldest response normally rather than the connection
  // breaking.
  auto end = streams.front()->waitForEnd();
  ASSERT_TRUE(end) << "the oldest stream stayed open";
  EXPECT_EQ(*end, CURLE_OK);
  // The other eight, the newest included, still carry events.
  serve.value("run_audit", {{"url", "demo.qaymora.test"}, {"allowInsecure", false}});
  // Index 0 is the ended stream, so the check starts at 1.
  for (std::size_t i = 1; i < streams.size(); ++i) {
    auto events =
        streams[i]->waitForEvent([](const Event& e) { return e.name == "audit-progress"; });
    EXPECT_FALSE(events.empty()) << "stream " << i;
  }
}

TEST_F(ServeTest, BodiesBeyondTheLimitAreRefused) {
  ServeProcess serve(scratch.path());
  // One byte past bridge::kMaxCallBytes.
  const std::string big(bridge::kMaxCallBytes + 1, ' ');
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool chunked;
  };
  // Expect: 100-continue lets the server refuse on the Content-Length before any body is sent. An
  // empty Expect: makes curl send the body right after the head. Chunked gives no length, so the
  // limit has to be found while reading.
  const Case cases[] = {
      {"announced, waiting for 100 Continue", {"Expect: 100-continue"}, false},
      {"announced, sent at once", {"Expect:"}, false},
      {"chunked", {}, true},
  };
  for (const auto& c : cases) {
    Call call{"POST", "/api/invoke", {"X-Qaymora-Token: " + serve.token()}, big, c.chunked};
    call.headers.insert(call.headers.end(), c.extra.begin(), c.extra.end());
    Reply reply = send(serve.port(), call);
    // 413 in all three. curl's message is printed so a broken connection can be told from a wrong
    // status.
    EXPECT_EQ(reply.status, 413) << c.name << ": " << curl_easy_strerror(reply.code);
  }
  // Refused before reading: no token, nothing read.
  Reply anonymous = send(serve.port(), {"POST", "/api/invoke", {}, big});
  EXPECT_EQ(anonymous.status, 401);
  // The server still answers normally after the refused bodies.
  EXPECT_EQ(serve.value("app_info")["name"], "Qaymora Pro 2027");
}

TEST_F(ServeTest, AnUploadedBundleIsStreamedToAPrivateFileAndRestoredFromIt) {
  // Declared outside the block, so the folder can be checked after the ServeProcess has stopped.
  std::optional<fs::path> folder;
  {
    ServeProcess serve(scratch.path());
    // A bundle of one result, as the browser would send the chosen file.
    const std::string bundle =
        R"({"app":"qaymora-pro","auditCount":1,"bundleVersion":1,"schemaVersion":1,)"
        R"("exportedAt":"2026-02-01T00:00:00Z","settings":{},"audits":[{"id":"u1",)"
        R"("savedAt":"2026-01-01T00:00:00Z","requestedUrl":"https://up.example/",)"
        R"("finalUrl":"https://up.example/","domain":"up.example","schemaVersion":1,)"
        R"("engineVersion":"1.0.0","coveragePercent":50,"totalChecks":2,"passedChecks":1,)"
        R"("resultBytes":0,"result":{"url":"https://up.example/"}}]})";
    // Without the token, or with another site's origin, nothing is stored.
    EXPECT_EQ(send(serve.port(), {"POST", "/api/upload", {}, bundle}).status, 401);
    EXPECT_EQ(
        send(serve.port(), {"POST",
                            "/api/upload",
                            {"X-Qaymora-Token: " + serve.token(), "Origin: http://evil.example"},
                            bundle})
            .status,
        403);
    // Sent once with a Content-Length and once chunked. Each upload stores its own file in the
    // same folder, giving two files.
    for (bool chunked : {false, true}) {
      Reply reply =
          send(serve.port(),
               {"POST", "/api/upload", {"X-Qaymora-Token: " + serve.token()}, bundle, chunked});
      ASSERT_EQ(reply.status, 200) << reply.body;
      const Json answer = *parseJson(reply.body);
      ASSERT_TRUE(answer["ok"].get<bool>()) << reply.body;
      const fs::path path = answer["value"]["path"].get<std::string>();
      EXPECT_TRUE(path.is_absolute());
      EXPECT_EQ(test::readFile(path), bundle);
      // 0600 for the file and 0700 for its folder: only the server's user can read uploads.
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all,
                fs::perms::owner_all);
      folder = path.parent_path();
      // The stored path is then accepted by the ordinary import commands.
      const Json preview = serve.value("preview_import_file", Json{{"path", path.string()}});
      EXPECT_EQ(preview["incomingAudits"], 1);
      EXPECT_EQ(preview["sampleDomains"], Json::array({"up.example"}));
    }
    ASSERT_TRUE(folder);
    const std::size_t stored = std::distance(fs::directory_iterator(*folder), {});
    EXPECT_EQ(stored, 2u);
    // A body past the limit is refused before it is read, and leaves no file.
    Reply tooLarge = send(serve.port(), {"POST",
                                         "/api/upload",
                                         {"X-Qaymora-Token: " + serve.token(),
                                          "Content-Length: 4294967297", "Expect: 100-continue"},
                                         std::string()});
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(*folder), {})), stored);
    // Imports from whichever stored file the folder lists first; both hold the same one-audit
    // bundle.
    EXPECT_EQ(
        serve.value(
            "import_all_file",
            Json{{"path", (fs::directory_iterator(*folder))->path().string()}})["importedAudits"],
        1);
    // A clean stop must remove the upload folder, which is checked once the block ends.
    EXPECT_EQ(serve.stop(SIGTERM), 0);
  }
  EXPECT_FALSE(fs::exists(*folder)) << "the uploads go with the server";
}

TEST_F(ServeTest, StopsCleanlyOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    ServeProcess serve(scratch.path());
    EventStream stream(serve.port(), serve.token());
    // Exit code 0 for both signals. The open event stream must then have been ended by the server,
    // not cut off.
    EXPECT_EQ(serve.stop(signal), 0) << strsignal(signal);
    auto end = stream.waitForEnd();
    ASSERT_TRUE(end) << "the event stream stayed open";
    EXPECT_EQ(*end, CURLE_OK) << curl_easy_strerror(*end);  // ended, not cut
  }
}

TEST_F(ServeTest, OpensAOneTimeAddressThatIsExchangedOnceForTheSessionCookie) {
  {
    // Started with --no-open, this server must not call xdg-open, so no record exists after it.
    ServeProcess quiet(scratch.path());
    EXPECT_EQ(quiet.value("app_info")["name"], "Qaymora Pro 2027");
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "opened.txt"));
  // {} drops --no-open, so the server opens the browser through the stub.
  ServeProcess serve(scratch.path(), {});
  const fs::path record = serve.openedRecord();
  // Polls every 20 ms, for at most kGuard, for the stub's record.
  for (auto deadline = std::chrono::steady_clock::now() + kGuard;
       !fs::exists(record) && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  // The browser's command line, readable by every local user, carries a pass, not the token.
  std::string opened = test::readFile(record);
  ASSERT_FALSE(opened.empty());
  // The stub ends each argument with a newline; a single argument, the address, is expected.
  ASSERT_EQ(opened.back(), '\n');
  opened.pop_back();
  const std::string prefix = "http://127.0.0.1:" + std::to_string(serve.port()) + "/launch/";
  ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
  const std::string pass = opened.substr(prefix.size());
  // The pass has 64 characters and differs from the token, which never appears on the browser's
  // command line.
  EXPECT_EQ(pass.size(), 64u);
  EXPECT_EQ(opened.find(serve.token()), std::string::npos);
  EXPECT_NE(pass, serve.token());

  // The first visit is sent on to the page with the session cookie.
  const std::string launchPath = "/launch/" + pass;
  Reply first = send(serve.port(), {"GET", launchPath, {}, {}});
  // 303 to "/" with a session cookie that holds the token: HttpOnly, SameSite=Strict and Path=/.
  EXPECT_EQ(first.status, 303) << first.body;
  EXPECT_EQ(first.headers["location"], "/");
  const std::string cookieName = "qaymora_session_" + std::to_string(serve.port());
  EXPECT_EQ(first.headers["set-cookie"],
            cookieName + "=" + serve.token() + "; HttpOnly; SameSite=Strict; Path=/");
  const std::string cookie = "Cookie: " + cookieName + "=" + serve.token();
  // The cookie alone opens the page, which still carries the token for the page's own calls.
  Reply page = send(serve.port(), {"GET", "/", {cookie}, {}});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(serve.token()), std::string::npos) << "the page lacks its token";
  // A call with the cookie also needs the same-origin Origin, as the refusal cases show.
  Reply call =
      send(serve.port(), {"POST",
                          "/api/invoke",
                          {cookie, "Origin: http://127.0.0.1:" + std::to_string(serve.port())},
                          R"({"command":"app_info","args":{}})"});
  EXPECT_EQ(call.status, 200);
  EXPECT_NE(call.body.find("Qaymora Pro 2027"), std::string::npos) << call.body;

  // Replayed by anyone, the pass opens nothing and sets nothing.
  for (const std::string& path :
       {launchPath, launchPath + "?again", std::string("/launch/"), "/launch/" + serve.token()}) {
    // The used pass, the pass with a query, an empty pass and the token used as a pass each get
    // 403 or 404, with no cookie and no token in the body.
    Reply replay = send(serve.port(), {"GET", path, {}, {}});
    EXPECT_TRUE(replay.status == 403 || replay.status == 404) << path << ": " << replay.status;
    EXPECT_EQ(replay.headers.count("set-cookie"), 0u) << path;
    EXPECT_EQ(replay.body.find(serve.token()), std::string::npos) << path;
  }
  // The printed address also leaves the cookie, so the page can drop the token from its address.
  Reply printed = send(serve.port(), {"GET", "/?token=" + serve.token(), {}, {}});
  EXPECT_EQ(printed.status, 200);
  EXPECT_EQ(printed.headers["set-cookie"],
            cookieName + "=" + serve.token() + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(serve.stop(SIGTERM), 0);
}

// Sixty connections each hold an unfinished request head. The API must still answer, and the
// server must end each head with 408 at its deadline.
TEST_F(ServeTest, SlowClientsLeaveRoomForThePageAndAreCutOffAtTheDeadline) {
  ServeProcess serve(scratch.path());
  // Each sends its head a line a second, as long as the server lets it.
  constexpr int kSlow = 60;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    // Each starts a GET head but never sends the blank line that would end it.
    slow.push_back(std::make_unique<RawClient>(serve.port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->write("GET /app.js HTTP/1.1\r\nHost: " + serve.host() + "\r\n");
  }
  std::atomic<bool> trickling{true};
  // About once a second, in ten 100 ms sleeps so the loop stops quickly, every client gets one
  // more header line, so no head ever completes.
  std::thread trickle([&] {
    for (int line = 0; trickling; ++line) {
      for (auto& client : slow)
        client->write("X-Slow-" + std::to_string(line) + ": 1\r\n");
      for (int i = 0; i < 10 && trickling; ++i)
        std::this_thread::sleep_for(100ms);
    }
  });
  // Gives the slow clients time to be accepted and send a few lines before the real calls are
  // made.
  std::this_thread::sleep_for(1500ms);
  // Far more than the answer needs, far less than slow clients could hold a worker for.
  Call appInfo{"POST",
               "/api/invoke",
               {"X-Qaymora-Token: " + serve.token(), "Content-Type: application/json"},
               R"({"command":"app_info","args":{}})"};
  appInfo.limit = 8s;
  // Each of three calls must succeed within its 8 s limit while all sixty heads are still open.
  for (int i = 0; i < 3; ++i) {
    Reply reply = send(serve.port(), appInfo);
    EXPECT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, 200);
  }
  // A head still incomplete when its time is up is answered 408 and the connection ends.
  std::vector<std::string> answers(kSlow);
  std::vector<bool> closed(kSlow);
  for (int i = 0; i < kSlow; ++i) {
    bool ended = false;
    // The first client waits up to 20 s for its deadline. The others connected at about the same
    // time, so 2 s each is enough to read what has already arrived.
    answers[i] = slow[i]->exchange({}, i == 0 ? 20s : 2s, ended);
    closed[i] = ended;
  }
  trickling = false;
  trickle.join();
  for (int i = 0; i < kSlow; ++i) {
    // Every client must have an answer starting "HTTP/1.1 408 " and a closed connection.
    EXPECT_EQ(answers[i].rfind("HTTP/1.1 408 ", 0), 0u) << i << ": " << answers[i];
    EXPECT_TRUE(closed[i]) << i;
  }
  EXPECT_EQ(serve.value("app_info")["name"], "Qaymora Pro 2027");
  EXPECT_EQ(serve.stop(SIGTERM), 0);
}

TEST_F(ServeTest, HeadsPastTheirLimitsAreRefusedWith431AndClosed) {
  ServeProcess serve(scratch.path());
  // Host and Connection count as the first two fields, and the fill starts at 2, so head(100, 10)
  // holds exactly 100 header fields.
  auto head = [&](std::size_t fields, std::size_t valueBytes) {
    std::string text = "GET /?token=" + serve.token() + " HTTP/1.1\r\nHost: " + serve.host() +
                       "\r\nConnection: close\r\n";
    for (std::size_t i = 2; i < fields; ++i)
      text += "X-Fill-" + std::to_string(i) + ": " + std::string(valueBytes, 'a') + "\r\n";
    return text + "\r\n";
  };
  struct Case {
    const char* name;
    std::string text;
    const char* status;
  };
  // 100 fields pass and 101 are refused. 12 fill fields of 6000 bytes come to about 72 KB, past 64
  // KiB, and 4998 fields of 8000 bytes come to about 40 MB.
  const Case cases[] = {
      {"100 fields", head(100, 10), "200"},
      {"101 fields", head(101, 10), "431"},
      {"64 KiB in large fields", head(14, 6000), "431"},
      // 800 MB of fields once swelled the server by as much; 40 MB shows the cut.
      {"a flood of 8 KB fields", head(5000, 8000), "431"},
  };
  for (const auto& c : cases) {
    RawClient client(serve.port());
    ASSERT_TRUE(client.connected()) << c.name;
    bool closed = false;
    // exchange reads while it writes, so a 431 sent part-way through the 40 MB head is caught and
    // the close is seen.
    const std::string answer = client.exchange(c.text, 20s, closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::string(c.status) + " ", 0), 0u)
        << c.name << ": " << answer.substr(0, 200);
    EXPECT_TRUE(closed) << c.name;
  }
  // The server still answers after the refused heads.
  EXPECT_EQ(serve.value("app_info")["name"], "Qaymora Pro 2027");
  EXPECT_EQ(serve.stop(SIGTERM), 0);
}

TEST_F(ServeTest, AKilledServersUploadsGoAtTheNextStartAndUploadsAreCapped) {
  const fs::path temp = scratch.path() / "tmp";
  // Lists the entries in the shared tmp folder whose names start with the servers' upload prefix.
  auto uploadFolders = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp))
      if (entry.path().filename().string().rfind("qaymora-serve-", 0) == 0)
        found.push_back(entry.path());
    return found;
  };
  auto upload = [](const ServeProcess& serve, const std::string& body) {
    Reply reply =
        send(serve.port(), {"POST", "/api/upload", {"X-Qaymora-Token: " + serve.token()}, body});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return fs::path(parseJson(reply.body).value_or(Json())["value"]["path"].get<std::string>());
  };
  fs::path killedFolder;
  {
    ServeProcess killed(scratch.path());
    // SIGKILL leaves the server no chance to clean up, so its upload folder stays behind.
    killedFolder = upload(killed, "{\"a whole history copy\":1}").parent_path();
    EXPECT_EQ(killed.stop(SIGKILL), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(killedFolder)) << "nothing was left behind to clean";
  // Another server that still runs (its folder locked) keeps its uploads.
  const fs::path living = temp / "qaymora-serve-1-living";
  fs::create_directory(living);
  test::writeFile(living / "upload-1.json", "{}");
  const int lock = ::open(living.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  // LOCK_NB makes the test fail at once instead of waiting if the lock cannot be taken.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  // Start-up removes the killed server's folder but not the locked one. The two left are the
  // locked folder and the new server's own.
  ServeProcess serve(scratch.path());
  EXPECT_FALSE(fs::exists(killedFolder)) << "a killed server's uploads stayed";
  EXPECT_TRUE(fs::exists(living / "upload-1.json"));
  const auto folders = uploadFolders();
  EXPECT_EQ(folders.size(), 2u);
  ::close(lock);

  // Uploads beyond the count push out the oldest.
  std::vector<fs::path> paths;
  // 25 uploads against a cap of 20: the oldest go, so the first is gone and the last is kept.
  for (int i = 0; i < 25; ++i)
    paths.push_back(upload(serve, "{\"n\":" + std::to_string(i) + "}"));
  const fs::path folder = paths.back().parent_path();
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})), 20u);
  EXPECT_TRUE(fs::exists(paths.back()));
  EXPECT_FALSE(fs::exists(paths.front()));
  EXPECT_EQ(serve.stop(SIGTERM), 0);
  // The clean stop removes this server's upload folder as well.
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace qaymora::app
