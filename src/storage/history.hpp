#pragma once
// The audit history: validation of saved records, the row write, paging, opening and deleting.
// The result body is kept as opaque JSON text that only has to be an object.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/json.hpp"
#include "storage/database.hpp"

namespace qaymora::storage {

inline constexpr std::size_t kMaxResultBytes = 20971520;
inline constexpr std::size_t kMaxIdChars = 64;
// A result body is a few levels deep; far deeper text could not be written back out (export,
// backup) without exhausting the stack, so it is refused when saved or imported.
inline constexpr std::size_t kMaxResultDepth = 512;

struct AuditRecordInput {
  std::string id;
  std::string savedAt;
  std::string requestedUrl;
  std::string finalUrl;
  std::string domain;
  std::int64_t schemaVersion = 0;
  std::string engineVersion;
  std::optional<double> score;
  std::optional<std::string> grade;
  double coveragePercent = 0;
  std::int64_t totalChecks = 0;
  std::int64_t passedChecks = 0;
  std::string resultJson;
  // The body's own summary members (url, domain, engineVersion, overall), when the body was
  // already parsed by the reader (a bundle entry); otherwise they are read from resultJson.
  std::shared_ptr<const Json> bodySummary;
};

// A validated, normalised record: what a row holds.
struct AuditRecord {
  std::string id;
  std::string savedAt;  // canonical RFC 3339
  std::string requestedUrl;
  std::string finalUrl;
  std::string domain;
  std::int64_t schemaVersion = 0;
  std::string engineVersion;
  std::optional<double> score;
  std::optional<std::string> grade;
  double coveragePercent = 0;
  std::int64_t totalChecks = 0;
  std::int64_t passedChecks = 0;
  std::int64_t resultBytes = 0;
  std::string resultJson;  // empty in a summary read from a page
  // Not a column: read from the body (its stored fact, or derived from an older body).
  std::string completeness = "complete";
};

// Reads the JSON shape of an AuditRecordInput; on failure the reader's message
// ("missing field `id`", "invalid type: integer `5`, expected a string").
std::variant<AuditRecordInput, std::string> auditRecordInputFromJson(const Json& record);
// The same for one bundle entry: `result` (any JSON value, written as compact text with sorted
// members) and `resultBytes` (required, ignored) stand in for `resultJson`. `resultText`, the
// object's text as read, is kept instead of writing the value again when it is already that form.
std::variant<AuditRecordInput, std::string> bundleItemFromJson(
    SortedJson& item, std::optional<std::string> resultText = std::nullopt);

// Checks and normalises a record; throws StorageError with the first failing check's sentence.
// The summary columns must agree with what the body itself says (url, domain, engine version
// and the overall score, grade, coverage and counts, wherever the body carries them); a record
// that contradicts its body fails with a LocalizedStorageError.
AuditRecord validateAuditRecord(AuditRecordInput input);
// For a body serialised from a value already parsed: the same checks without parsing it again.
AuditRecord validateSerializedAuditRecord(AuditRecordInput input, bool bodyIsObject);

// Members in the order of AuditSummary; StoredAudit adds resultJson.
Json auditSummaryJson(const AuditRecord& record);
Json storedAuditJson(const AuditRecord& record);

std::int64_t countAudits(Database& db);

// The insert-or-replace of one row, prepared once and reused (the import writes many).
class AuditRowWriter {
 public:
  explicit AuditRowWriter(Database& db);
  // nullopt on success, otherwise the database's message.
  std::optional<std::string> write(const AuditRecord& record);

 private:
  Statement statement_;
};

AuditRecord saveAuditRecord(Database& db, AuditRecordInput input);
// Clamped limit 1..500 and offset >= 0; AuditPage JSON.
Json listAuditsPage(Database& db, std::int64_t limit, std::int64_t offset);
// The domain as results are filed under it (lower-case ASCII host, no leading "www."), from a
// domain or an address typed in any case or script. Throws StorageError when it is blank.
std::string historyDomainKey(std::string_view domain);
// Like listAuditsPage, only the results filed under `domain` (compared as stored); `total`
// counts that domain's results.
Json listAuditsByDomain(Database& db, std::string_view domain, std::int64_t limit,
                        std::int64_t offset);
std::optional<AuditRecord> getAuditRecord(Database& db, const std::string& id);
bool deleteAuditRecord(Database& db, const std::string& id);

}  // namespace qaymora::storage
