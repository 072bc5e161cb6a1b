#pragma once
// A real nginx started by a test with its own configuration and prefix in a temporary folder
// (never the system service), listening on 127.0.0.1 ports of its own, stopped when dropped.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qaymora::test {

struct NginxSite {
  bool tls = false;  // https with HTTP/2 when a certificate is given
  std::filesystem::path cert, key;
  // Directives added inside the server block (locations, headers…).
  std::string extra;
  // Any address of 127.0.0.0/8, so that sites can be on hosts of their own.
  std::string address = "127.0.0.1";
};

class NginxServer {
 public:
  // Serves `documentRoot` on one port per site; throws std::runtime_error (with nginx's error
  // log) when it does not come up. `httpExtra` goes into the http block (a log_format, say).
  NginxServer(std::filesystem::path documentRoot, std::vector<NginxSite> sites,
              std::string httpExtra = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::uint16_t port(std::size_t site = 0) const { return ports_.at(site); }
  // "{http|https}://{address}:{port}{path}"
  std::string url(std::size_t site, const std::string& path = "/") const;

  static bool available();

 private:
  bool start(std::string& error);
  void stop();

  std::filesystem::path root_;
  std::vector<NginxSite> sites_;
  std::string httpExtra_;
  std::vector<std::uint16_t> ports_;
  TempDir prefix_{"qaymora-nginx"};
  pid_t pid_ = -1;
};

}  // namespace qaymora::test
