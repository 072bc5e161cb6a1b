#pragma once
// Saving a finished audit to the history: the record filled from the result (a new random id,
// the save time, the summary members of `overall`, the whole result as JSON text) and the save.
#include <string>

#include "engine/model.hpp"
#include "platform/platform.hpp"
#include "storage/history.hpp"

namespace qaymora::storage {

// `requestedUrl` is the normalised address the audit was started with.
AuditRecordInput recordForResult(const engine::AuditResult& result, std::string requestedUrl,
                                 std::string id, std::string savedAt);

// Saves under a new UUID v4 at the services' current time, in the data folder the services'
// paths resolve to. Throws StorageError with the store's sentence when the save fails.
AuditRecord saveResultToHistory(const platform::Services& services,
                                const engine::AuditResult& result, std::string requestedUrl);

}  // namespace qaymora::storage
