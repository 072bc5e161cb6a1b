#pragma once
// Bridge handlers of the storage and desktop-service commands (registered in
// bridge/command_table.cpp). Each resolves the current platform services, runs the storage
// operation and turns its failure into the command's failure text.
#include <optional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "engine/model.hpp"
#include "storage/history.hpp"

namespace qaymora::storage {

using bridge::Args;
using bridge::CallContext;

Json storageInfoCommand(const Args& args, CallContext& context);
Json saveAuditRecordCommand(const Args& args, CallContext& context);
Json listAuditsPageCommand(const Args& args, CallContext& context);
Json listAuditsByDomainCommand(const Args& args, CallContext& context);
Json getAuditRecordCommand(const Args& args, CallContext& context);
Json openAuditResultCommand(const Args& args, CallContext& context);
Json deleteAuditRecordCommand(const Args& args, CallContext& context);
Json getSettingValueCommand(const Args& args, CallContext& context);
Json setSettingValueCommand(const Args& args, CallContext& context);
Json exportAllCommand(const Args& args, CallContext& context);
Json saveAutoBackupCommand(const Args& args, CallContext& context);
Json previewImportCommand(const Args& args, CallContext& context);
Json importAllCommand(const Args& args, CallContext& context);
Json rescueHistoryCommand(const Args& args, CallContext& context);
Json previewImportFileCommand(const Args& args, CallContext& context);
Json importAllFileCommand(const Args& args, CallContext& context);
Json mergeImportFileCommand(const Args& args, CallContext& context);
Json saveTextReportCommand(const Args& args, CallContext& context);
Json pickBundleFileCommand(const Args& args, CallContext& context);
Json openHelpCommand(const Args& args, CallContext& context);
Json openExternalCommand(const Args& args, CallContext& context);
Json isProtocolRegisteredCommand(const Args& args, CallContext& context);
Json loadChannelCacheCommand(const Args& args, CallContext& context);
Json saveChannelCacheCommand(const Args& args, CallContext& context);

// A saved result read and its body checked once, as the screens show it (an older body gains the
// completeness fact its texts show). Nullopt when no row has the id; a storage failure is the
// command's failure.
struct CheckedStoredAudit {
  AuditRecord record;
  engine::StoredResultCheck check;
};
std::optional<CheckedStoredAudit> openCheckedStoredAudit(const std::string& id);

}  // namespace qaymora::storage
