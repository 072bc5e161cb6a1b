/*
 * Reads, for one domain or for every stored domain, the two newest saved results with their
 * bodies. Ids come first from one ordered query on the domain column, with the newest saved_at
 * first and id breaking ties. Each id is then loaded whole through getAuditRecord.
 * portfolioResults repeats this for each distinct domain and can drop domains whose newest result
 * is older than a cutoff.
 */
#include "storage/portfolio_history.hpp"

#include "common/time.hpp"

namespace qaymora::storage {

namespace {

constexpr ErrorCode kRead = ErrorCode::DbReadDomainResults;

std::optional<DomainResults> newestTwo(Database& db, const std::string& key,
                                       std::string_view skipId) {
  // LIMIT 2 gives the latest and previous results; `id IS NOT ?2` leaves the skipped id out, so
  // the result before it moves up.
  Statement ids = db.prepare(
      "SELECT id FROM audits WHERE domain = ?1 AND id IS NOT ?2 ORDER BY saved_at DESC, id DESC "
      "LIMIT 2",
      kRead);
  ids.bind(1, std::string_view(key)).bind(2, skipId);
  std::vector<std::string> found;
  while (ids.step(kRead))
    found.push_back(ids.text(0, kRead));
  if (found.empty()) return std::nullopt;
  auto latest = getAuditRecord(db, found[0]);
  // A row that is gone between the id query and this read gives none, never a half-filled result.
  if (!latest) return std::nullopt;
  DomainResults out{std::move(*latest), std::nullopt};
  if (found.size() > 1) out.previous = getAuditRecord(db, found[1]);
  return out;
}

}  // namespace

std::optional<DomainResults> domainResults(Database& db, std::string_view domain,
                                           std::string_view skipId) {
  // The typed domain is first turned into its filing key (blank input throws StorageError), so the
  // query compares against keys as they are stored.
  return newestTwo(db, historyDomainKey(domain), skipId);
}

std::vector<DomainResults> portfolioResults(Database& db,
                                            std::optional<std::int64_t> sinceUnixSeconds) {
  std::vector<std::string> domains;
  {
    Statement list = db.prepare("SELECT DISTINCT domain FROM audits ORDER BY domain", kRead);
    while (list.step(kRead))
      domains.push_back(list.text(0, kRead));
  }
  std::vector<DomainResults> out;
  for (const auto& domain : domains) {
    // Domains listed from the table are already stored keys, so they are used as they stand.
    auto results = newestTwo(db, domain, {});
    if (!results) continue;
    if (sinceUnixSeconds) {
      auto saved = parseRfc3339(results->latest.savedAt);
      // When a cutoff is set, a latest savedAt that cannot be parsed also leaves the domain out.
      if (!saved || saved->unixSeconds < *sinceUnixSeconds) continue;
    }
    out.push_back(std::move(*results));
  }
  return out;
}

}  // namespace qaymora::storage
