#pragma once
// The history as a portfolio reads it: per domain, the newest saved result and the one before.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/database.hpp"
#include "storage/history.hpp"

namespace qaymora::storage {

struct DomainResults {
  AuditRecord latest;                   // body included
  std::optional<AuditRecord> previous;  // body included
};

// The newest two results of one domain (filed as `historyDomainKey` files it); none when the
// domain has no saved result. `skipId` is left out (a result just saved, say).
std::optional<DomainResults> domainResults(Database& db, std::string_view domain,
                                           std::string_view skipId = {});

// Every domain whose newest result was saved at or after `sinceUnixSeconds` (all without it),
// in the order of their domains.
std::vector<DomainResults> portfolioResults(Database& db,
                                            std::optional<std::int64_t> sinceUnixSeconds);

}  // namespace qaymora::storage
