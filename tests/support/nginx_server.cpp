/*
 * Starts a private nginx process for tests and stops it again. The constructor calls start up to
 * three times. Each attempt picks a free loopback port per site and writes nginx.conf into the
 * temporary prefix directory. It then forks and execs nginx in the foreground and polls until
 * every site's port accepts a TCP connection, the child exits or ten seconds pass. start fills
 * ports_ in the same order as sites_, and url and port index into both. pid_ holds the running
 * child and is set back to -1 whenever the child has been reaped, so stop, which the destructor
 * calls, does nothing once the server is gone.
 */
#include "support/nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qaymora::test {

namespace {

// A port that was free a moment ago (nginx cannot report a port it chose itself).
std::uint16_t freePort() {
  // Binding to port 0 lets the kernel choose an unused port, and getsockname reads back which one.
  // The socket is closed before nginx binds the port, so another process can take it in between; a
  // failed start then leads to a new attempt with fresh ports.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
  socklen_t len = sizeof in;
  getsockname(fd, reinterpret_cast<sockaddr*>(&in), &len);
  ::close(fd);
  return ntohs(in.sin_port);
}

// True once a plain TCP connect to address:port succeeds, meaning something listens there. An
// address that inet_pton cannot parse as IPv4 gives false without a connect.
bool accepts(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) {
    ::close(fd);
    return false;
  }
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// An empty findProgram result means nginx was not found; callers can check this before the
// constructor, which throws in that case.
bool NginxServer::available() {
  return !findProgram("nginx").empty();
}

NginxServer::NginxServer(std::filesystem::path documentRoot, std::vector<NginxSite> sites,
                         std::string httpExtra)
    : root_(std::move(documentRoot)), sites_(std::move(sites)), httpExtra_(std::move(httpExtra)) {
  std::string error;
  // Every attempt rewrites the configuration with new ports, and only the last attempt's error
  // text reaches the exception.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(error)) return;
  }
  throw std::runtime_error("nginx did not start: " + error);
}

NginxServer::~NginxServer() {
  stop();
}

std::string NginxServer::url(std::size_t site, const std::string& path) const {
  return std::string(sites_.at(site).tls ? "https" : "http") + "://" + sites_.at(site).address +
         ":" + std::to_string(port(site)) + path;
}

bool NginxServer::start(std::string& error) {
  const auto prefix = prefix_.path();
  std::filesystem::create_directories(prefix / "tmp");
  // Cleared so that on a retry ports_ lines up index for index with sites_ again.
  ports_.clear();
  // The pid file, the error log and every temp path lie inside the prefix directory. httpExtra_ is
  // pasted verbatim at the end of the http block, before the server blocks.
  std::string conf =
      "worker_processes 1;\n"
      "pid " +
      (prefix / "nginx.pid").string() +
      ";\n"
      "error_log " +
      (prefix / "error.log").string() +
      " warn;\n"
      "events { worker_connections 256; }\n"
      "http {\n"
      "  access_log off;\n"
      "  client_body_temp_path " +
      (prefix / "tmp/body").string() +
      ";\n"
      "  proxy_temp_path " +
      (prefix / "tmp/proxy").string() +
      ";\n"
      "  fastcgi_temp_path " +
      (prefix / "tmp/fastcgi").string() +
      ";\n"
      "  uwsgi_temp_path " +
      (prefix / "tmp/uwsgi").string() +
      ";\n"
      "  scgi_temp_path " +
      (prefix / "tmp/scgi").string() +
      ";\n"
      "  types { text/html html; text/plain txt; application/pdf pdf; }\n"
      "  default_type application/octet-stream;\n"
      "  sendfile on;\n" +
      httpExtra_ + "\n";
  for (const auto& site : sites_) {
    std::uint16_t port = freePort();
    ports_.push_back(port);
    // A tls site listens with ssl and http2 on its one port. Every server block uses the same
    // document root, and site.extra closes out the block.
    conf += "  server {\n    listen " + site.address + ":" + std::to_string(port) +
            (site.tls ? " ssl http2" : "") + ";\n    server_name localhost;\n    root " +
            root_.string() + ";\n";
    if (site.tls) {
      conf += "    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_certificate " + site.cert.string() +
              ";\n    ssl_certificate_key " + site.key.string() + ";\n";
    }
    conf += site.extra + "\n  }\n";
  }
  conf += "}\n";
  writeFile(prefix / "nginx.conf", conf);

  // The configuration is written before this check, so nginx.conf exists in the prefix even when
  // nginx is missing.
  std::string nginx = findProgram("nginx");
  if (nginx.empty()) {
    error = "nginx is not installed";
    return false;
  }
  std::string errorLog = (prefix / "error.log").string();
  // "daemon off; master_process off;" keeps nginx as the one forked process, so pid_ is the
  // process that listens and the one stop signals. -e points startup errors at the prefix's log,
  // which is read back when the child exits early.
  std::vector<std::string> args{nginx,
                                "-p",
                                prefix.string(),
                                "-c",
                                (prefix / "nginx.conf").string(),
                                "-e",
                                errorLog,
                                "-g",
                                "daemon off; master_process off;"};
  pid_ = fork();
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  // In the child, args lives on in the copied address space, so the a.data() pointers stay valid
  // for execv. If exec fails, _exit(127) ends the child without running the parent's destructors
  // or flushing its buffers.
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that has already exited means the start failed. Its error log becomes the error
    // text, and resetting pid_ keeps stop from signalling or waiting on a reaped pid.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      try {
        error = readFile(errorLog);
      } catch (const std::exception&) {
        error = "nginx exited at once";
      }
      return false;
    }
    // Success needs every site's port to accept on that site's own address. The check repeats
    // every 20 ms until the deadline.
    bool all = true;
    for (std::size_t i = 0; i < ports_.size(); ++i)
      all = all && accepts(sites_[i].address, ports_[i]);
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child that is still running but not listening is stopped before failure is reported, so the
  // next attempt starts clean.
  stop();
  error = "nginx did not listen within 10 s";
  return false;
}

void NginxServer::stop() {
  // SIGTERM comes first. The code then polls up to 250 times, 20 ms apart (about 5 s), before
  // sending SIGKILL and doing a blocking wait.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 250; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace qaymora::test
