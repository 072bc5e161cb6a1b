// Figures for the updater, printed and never asserted: signature verification throughput of a
// package file, and the peak memory of downloading, verifying and handing one to an installer.
//   bench_update_package verify <package> <signature> <public key file>
//   bench_update_package download <package url> <signature url> <size> <public key base64>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "update/minisign.hpp"
#include "update/updater.hpp"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qaymora::update;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "verify" && argc == 5) {
    auto key = parsePublicKey(slurp(argv[4]));
    auto sig = parseSignature(slurp(argv[3]));
    if (!std::holds_alternative<PublicKey>(key) || !std::holds_alternative<Signature>(sig)) {
      std::fprintf(stderr, "unreadable key or signature\n");
      return 1;
    }
    const auto size = std::filesystem::file_size(argv[2]);
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      auto start = std::chrono::steady_clock::now();
      auto problem = verifyFile(argv[2], std::get<Signature>(sig), std::get<PublicKey>(key));
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (problem) {
        std::fprintf(stderr, "verification failed: %s\n", problem->c_str());
        return 1;
      }
      best = std::min(best, seconds);
    }
    std::printf("verify %s: %.1f MB in %.3f s = %.0f MB/s (best of 5), peak RSS %.1f MiB\n",
                std::get<Signature>(sig).prehashed ? "prehashed" : "legacy", size / 1e6, best,
                size / 1e6 / best, peakRssKiB() / 1024.0);
    return 0;
  }
  if (mode == "download" && argc == 6) {
    UpdaterConfig config;
    config.publicKeyBase64 = argv[5];
    config.currentVersion = "1.0.0";  // the signature names 9.0.0
    config.installer = {"true"};
    config.allowLoopback = true;
    config.tempDir = std::filesystem::temp_directory_path();
    Offer offer;
    offer.version = "9.0.0";
    offer.packageUrl = argv[2];
    offer.signatureUrl = argv[3];
    offer.size = std::strtoull(argv[4], nullptr, 10);
    const long before = peakRssKiB();
    auto start = std::chrono::steady_clock::now();
    auto failure = downloadAndInstall(offer, config, [](const ProgressEvent&) {});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failure) {
      std::fprintf(stderr, "download failed: %s\n", failure->c_str());
      return 1;
    }
    std::printf(
        "download+verify+install: %.1f MB in %.2f s, peak RSS %.1f MiB (%.1f MiB at start)\n",
        *offer.size / 1e6, seconds, peakRssKiB() / 1024.0, before / 1024.0);
    return 0;
  }
  std::fprintf(stderr, "usage: see the comment at the top of bench/update_package.cpp\n");
  return 2;
}
