#pragma once
// The updater: reads the maker's JSON manifest, compares versions, downloads the package it
// names into a private temporary file, verifies its minisign signature against the key the
// application carries, and only then hands it to the installer (argv, no shell).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace qaymora::update {

inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::uint64_t kMaxPackageBytes = 1ULL << 30;

struct UpdaterConfig {
  std::string manifestUrl;
  std::string currentVersion;
  std::string publicKeyBase64;         // the key carried by the application
  std::vector<std::string> installer;  // argv; the package path is appended
  bool allowLoopback = false;          // tests only
  std::chrono::milliseconds checkTimeout{10'000};
  std::chrono::milliseconds downloadTimeout{600'000};
  std::filesystem::path tempDir;  // where the private download folder is made
};

// The build settings with the run-time address overrides.
UpdaterConfig defaultConfig();

struct Offer {
  std::string version;
  std::string currentVersion;
  std::string notes;
  std::optional<std::string> date;
  std::string packageUrl;
  std::string signatureUrl;
  std::optional<std::uint64_t> size;  // announced by the manifest
};

// A manifest's offer or the reason it is refused. Members: version (semantic version, text),
// url (http/https), size (positive integer, may be absent), signatureUrl (http/https; url +
// ".minisig" when absent), notes (text, may be absent), date (text, may be absent).
std::variant<Offer, Error> readManifest(std::string_view text);

// The package's file name as its maker signed it: the last segment of the address's path,
// percent-decoded; empty when the address has none.
std::string packageFileName(std::string_view packageUrl);

// nullopt when a verified trusted comment binds its signature to this offer: it names the
// offered file and version, and that version is newer than `currentVersion`. Otherwise the
// reason (a mirror serving an older signed package, or another signed file, under this offer).
std::optional<std::string> checkOfferBinding(const Offer& offer, std::string_view trustedComment,
                                             std::string_view currentVersion);

struct CheckOutcome {
  std::optional<Offer> offer;          // a newer release
  std::optional<std::string> failure;  // one Arabic sentence
  std::optional<Error> error;          // the same failure as a code

  void fail(Error e);  // sets both
};
CheckOutcome check(const UpdaterConfig& config, std::stop_token cancel = {});

// Progress as the screens know it: Started (contentLength may be absent), Progress, Finished.
struct ProgressEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<std::uint64_t> contentLength;  // Started
  std::uint64_t chunkLength = 0;               // Progress
};
using ProgressCallback = std::function<void(const ProgressEvent&)>;

// nullopt when the installer ran and succeeded; otherwise the reason. The downloaded file is
// deleted in every case; a package that fails verification is never opened by anything else.
std::optional<std::string> downloadAndInstall(const Offer& offer, const UpdaterConfig& config,
                                              const ProgressCallback& progress,
                                              std::stop_token cancel = {});

// Runs argv without a shell and waits; nullopt on exit status 0, otherwise the reason.
std::optional<std::string> runInstaller(const std::vector<std::string>& argv,
                                        const std::filesystem::path& outputFile);

}  // namespace qaymora::update
