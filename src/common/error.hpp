/*
 * Declares the core's failure value and the single list of codes it draws from. Each list entry
 * gives an identifier, a wire name and an area. This header expands the list into the enum, and
 * error.cpp expands it into the name and area tables and the list of all codes, so these stay in
 * step by construction. An Error holds one code, string parameters in order and an optional
 * shared, immutable cause. ErrorOr<T> carries either a result or such an Error.
 */
#pragma once
// The core's one failure value: a code from the list below, named parameters and an optional
// cause. The core never builds a sentence for a person from it; the terminal, the exports and
// the screens turn it into the words of their language (common/error_text.hpp, ui/src/i18n).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"

namespace qaymora {

// Groups codes by where they arise. areaName turns an area into a lowercase word such as
// "storage", and areaOf reads a code's area from its list entry.
enum class ErrorArea { Probe, Refusal, Storage, Bridge, Channel, Update };

// X(Id, "wire-name", Area). The wire name is what records and the bridge carry; it never changes
// once published. Keep one area's codes together.
#define QAYMORA_ERROR_CODES(X)                                                    \
  /* The probe's own measurement connection. */                                   \
  X(DnsTimeout, "dns-timeout", Probe)                                             \
  X(DnsFailed, "dns-failed", Probe)                                               \
  X(DnsNoAddress, "dns-no-address", Probe)                                        \
  X(ConnectTimeout, "connect-timeout", Probe)                                     \
  X(ConnectRefused, "connect-refused", Probe)                                     \
  X(ConnectFailed, "connect-failed", Probe)                                       \
  X(ProbeCancelled, "probe-cancelled", Probe)                                     \
  X(TlsUnverified, "tls-unverified", Probe)                                       \
  X(TlsHandshakeFailed, "tls-handshake-failed", Probe)                            \
  X(TlsError, "tls-error", Probe)                                                 \
  X(ProbeStoppedByTls, "probe-stopped-by-tls", Probe)                             \
  X(BodyTruncated, "body-truncated", Probe)                                       \
  /* A fetch through the gateway that did not (fully) happen. */                  \
  X(CancelledBeforeSend, "cancelled-before-send", Refusal)                        \
  X(CancelledDuringTrip, "cancelled-during-trip", Refusal)                        \
  X(CancelledAwaitingResponse, "cancelled-awaiting-response", Refusal)            \
  X(CancelledDuringBody, "cancelled-during-body", Refusal)                        \
  X(CircuitOpen, "circuit-open", Refusal)                                         \
  X(CircuitOpenRateLimited, "circuit-open-rate-limited", Refusal)                 \
  X(CircuitOpenForbidden, "circuit-open-forbidden", Refusal)                      \
  X(CircuitOpenUnavailable, "circuit-open-unavailable", Refusal)                  \
  X(UnsupportedScheme, "unsupported-scheme", Refusal)                             \
  X(NoHost, "no-host", Refusal)                                                   \
  X(RobotsDisallowed, "robots-disallowed", Refusal)                               \
  X(RobotsDisallowedUnknownPattern, "robots-disallowed-unknown-pattern", Refusal) \
  X(PrivateAddress, "private-address", Refusal)                                   \
  X(HttpClientFailed, "http-client-failed", Refusal)                              \
  X(RequestFailed, "request-failed", Refusal)                                     \
  X(RedirectWithoutLocation, "redirect-without-location", Refusal)                \
  X(InvalidLocation, "invalid-location", Refusal)                                 \
  X(TooManyRedirects, "too-many-redirects", Refusal)                              \
  X(BodyDownloadFailed, "body-download-failed", Refusal)                          \
  X(UnknownContentEncoding, "unknown-content-encoding", Refusal)                  \
  X(ContentDecodeFailed, "content-decode-failed", Refusal)                        \
  X(InternalFault, "internal-fault", Refusal)                                     \
  /* Files, the history database and bundles. */                                  \
  X(FileReadFailed, "file-read-failed", Storage)                                  \
  X(ImportExtensionRefused, "import-extension-refused", Storage)                  \
  X(BundleTooLarge, "bundle-too-large", Storage)                                  \
  X(BundleTooDeep, "bundle-too-deep", Storage)                                    \
  X(BundleNotJson, "bundle-not-json", Storage)                                    \
  X(BundleNotObject, "bundle-not-object", Storage)                                \
  X(BundleValueTooLong, "bundle-value-too-long", Storage)                         \
  X(BundleSettingsTooLarge, "bundle-settings-too-large", Storage)                 \
  X(BundleChangedDuringImport, "bundle-changed-during-import", Storage)           \
  X(DatabaseOpenFailed, "database-open-failed", Storage)                          \
  X(DatabaseFolderFailed, "database-folder-failed", Storage)                      \
  X(DatabaseSchemaFailed, "database-schema-failed", Storage)                      \
  X(DbBindValue, "db-bind-value", Storage)                                        \
  X(DbCheckTable, "db-check-table", Storage)                                      \
  X(DbCheckSchema, "db-check-schema", Storage)                                    \
  X(DbReadVersion, "db-read-version", Storage)                                    \
  X(DbWriteVersion, "db-write-version", Storage)                                  \
  X(DbUpdateVersion, "db-update-version", Storage)                                \
  X(DbPrepareQuery, "db-prepare-query", Storage)                                  \
  X(DbCountResults, "db-count-results", Storage)                                  \
  X(DbListResults, "db-list-results", Storage)                                    \
  X(DbReadHistoryRow, "db-read-history-row", Storage)                             \
  X(DbSaveResult, "db-save-result", Storage)                                      \
  X(DbOpenResult, "db-open-result", Storage)                                      \
  X(DbDeleteResult, "db-delete-result", Storage)                                  \
  X(DbPrepareSettings, "db-prepare-settings", Storage)                            \
  X(DbListSettings, "db-list-settings", Storage)                                  \
  X(DbReadSetting, "db-read-setting", Storage)                                    \
  X(DbReadSettingValue, "db-read-setting-value", Storage)                         \
  X(DbWriteSetting, "db-write-setting", Storage)                                  \
  X(DbPrepareExport, "db-prepare-export", Storage)                                \
  X(DbExportResults, "db-export-results", Storage)                                \
  X(DbReadExportRow, "db-read-export-row", Storage)                               \
  X(DbReadErased, "db-read-erased", Storage)                                      \
  X(DbBeginImport, "db-begin-import", Storage)                                    \
  X(DbClearResults, "db-clear-results", Storage)                                  \
  X(DbClearSettings, "db-clear-settings", Storage)                                \
  X(DbCommitImport, "db-commit-import", Storage)                                  \
  X(DbBeginMerge, "db-begin-merge", Storage)                                      \
  X(DbFindDuplicate, "db-find-duplicate", Storage)                                \
  X(DbCommitMerge, "db-commit-merge", Storage)                                    \
  X(DbReadDomainResults, "db-read-domain-results", Storage)                       \
  X(DbReadRescueRow, "db-read-rescue-row", Storage)                               \
  X(DbReadOnlyNote, "db-read-only", Storage)                                      \
  X(DbDamagedNote, "db-damaged", Storage)                                         \
  /* The command bridge. */                                                       \
  X(UnknownCommand, "unknown-command", Bridge)                                    \
  X(ArgsNotObject, "args-not-object", Bridge)                                     \
  X(MissingKey, "missing-key", Bridge)                                            \
  X(InvalidArgument, "invalid-argument", Bridge)                                  \
  X(CommandFault, "command-fault", Bridge)                                        \
  X(CommandFaultUnknown, "command-fault-unknown", Bridge)                         \
  /* One GET of a maker endpoint (channels and updates). */                       \
  X(EndpointInvalidAddress, "endpoint-invalid-address", Channel)                  \
  X(EndpointUnsupportedScheme, "endpoint-unsupported-scheme", Channel)            \
  X(EndpointRedirected, "endpoint-redirected", Channel)                           \
  X(EndpointNoAnswer, "endpoint-no-answer", Channel)                              \
  X(EndpointStatus, "endpoint-status", Channel)                                   \
  X(EndpointOverCap, "endpoint-over-cap", Channel)                                \
  X(ChannelNotJson, "channel-not-json", Channel)                                  \
  X(ChannelContractMismatch, "channel-contract-mismatch", Channel)                \
  /* The updater. */                                                              \
  X(UpdateCheckFailed, "update-check-failed", Update)                             \
  X(UpdateCurrentVersionInvalid, "update-current-version-invalid", Update)        \
  X(ManifestNotJson, "manifest-not-json", Update)                                 \
  X(ManifestNotObject, "manifest-not-object", Update)                             \
  X(ManifestNoVersion, "manifest-no-version", Update)                             \
  X(ManifestNoPackageUrl, "manifest-no-package-url", Update)                      \
  X(ManifestBadSignatureUrl, "manifest-bad-signature-url", Update)                \
  X(ManifestBadSize, "manifest-bad-size", Update)

// There is one enumerator per list entry, numbered from zero in list order. error.cpp indexes its
// tables by these numbers, so inserting an entry renumbers every later code. toJson writes the
// wire name rather than the number.
enum class ErrorCode : std::uint16_t {
// Each X(id, name, area) expands to just "id,". The helper macro is undefined right after use, so
// it does not reach files that include this header.
#define QAYMORA_ERROR_ENUM(id, name, area) id,
  QAYMORA_ERROR_CODES(QAYMORA_ERROR_ENUM)
#undef QAYMORA_ERROR_ENUM
};

// Looks up the wire name by the code's numeric value, so the argument must be a listed enumerator.
std::string_view codeName(ErrorCode code);
// Reverse of codeName, found by linear search. An unknown name gives no value.
std::optional<ErrorCode> codeFromName(std::string_view name);
// The area named in the code's list entry; for example, Channel for ChannelNotJson.
ErrorArea areaOf(ErrorCode code);
std::string_view areaName(ErrorArea area);
// Every code in declaration order, as a view of a static array, so the span stays valid for the
// whole run.
std::span<const ErrorCode> allErrorCodes();

// One named value of an error. The value is always a string, so numbers are stored already
// formatted; errorText inserts the string as it is.
struct ErrorParam {
  std::string name;
  std::string value;
  // Defaulted equality: two parameters match only when both name and value are identical.
  friend bool operator==(const ErrorParam&, const ErrorParam&) = default;
};

// A code, its parameters and an optional wrapped cause. The cause is held through a shared pointer
// to const, so copying an Error shares one cause chain that no copy can modify.
struct Error {
  // A default-constructed Error value-initializes this to zero, which is the first listed code,
  // DnsTimeout.
  ErrorCode code{};
  std::vector<ErrorParam> params;      // in the order the texts name them
  // An empty pointer means no cause, and errorText then puts nothing where {cause} stands.
  std::shared_ptr<const Error> cause;  // the failure this one wraps, shown as {cause}

  Error() = default;
  // For example, Error(ErrorCode::ChannelNotJson, {{"reason", text}}) is the value fetchLive
  // builds when the body fails to parse.
  Error(ErrorCode c, std::vector<ErrorParam> p = {}) : code(c), params(std::move(p)) {}
  // Wraps another failure: the wrapped Error is moved into a new shared const object, and its text
  // later fills this error's {cause} mark.
  Error(ErrorCode c, std::vector<ErrorParam> p, Error wrapped)
      : code(c), params(std::move(p)), cause(std::make_shared<const Error>(std::move(wrapped))) {}

  // Returns the first parameter with this name, or nullptr. The pointer stays valid only while
  // this Error is alive and its params vector is not changed.
  const std::string* param(std::string_view name) const;
};

// Deep equality: same code, same parameters in the same order, and cause chains compared by value
// rather than by pointer identity.
bool operator==(const Error& a, const Error& b);

// The parameters as one JSON object of strings, in their order; and back.
Json paramsJson(const Error& error);
// {"code", "params"[, "cause"]} as the bridge and the records carry it.
Json toJson(const Error& error);
// Null for an unknown code or a wrong shape (a newer peer's code reads as no code).
std::optional<Error> errorFromJson(const Json& value);

// A value or the failure that stopped it.
template <class T>
class ErrorOr {
 public:
  // Both constructors are implicit, so a function returning ErrorOr<T> can return either a T or an
  // Error directly.
  ErrorOr(T value) : v_(std::move(value)) {}
  ErrorOr(Error error) : v_(std::move(error)) {}
  // Index 0 is the value; a default ErrorOr cannot be built, so the variant always holds one of
  // the two alternatives.
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Valid only when ok() is true; otherwise std::get throws std::bad_variant_access. The operators
  // below forward here and carry the same requirement.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Valid only when ok() is false; otherwise std::get throws std::bad_variant_access.
  const Error& error() const { return std::get<1>(v_); }

 private:
  // ok() relies on T being the first alternative and Error the second.
  std::variant<T, Error> v_;
};

}  // namespace qaymora
