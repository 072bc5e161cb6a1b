/*
 * Bridge commands for the history, settings, bundles, dialogs and launcher. Each reads its
 * arguments from Args, then runs its work through run with the current platform services. run
 * turns a StorageError into a bridge::CommandFailure, worded in the saved report language when the
 * error has no code. Commands that write open the database through the damage check, while those
 * that only read open it plainly, so a damaged file can still be listed and read.
 */
#include "storage/storage_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/time.hpp"
#include "engine/completeness.hpp"

#include "storage/bundle_file.hpp"
#include "storage/bundle_merge.hpp"
#include "storage/bundles.hpp"
#include "storage/channel_cache.hpp"
#include "storage/data_location.hpp"
#include "storage/help.hpp"
#include "storage/history.hpp"
#include "storage/rescue.hpp"
#include "storage/settings.hpp"
#include "storage/storage_error.hpp"
#include "storage/user_files.hpp"

namespace qaymora::storage {

namespace {

// The language of the messages worded in both: the saved report language, Arabic by default.
std::string savedLanguage() {
  // Only a saved value of exactly "en" gives English; a missing or unreadable setting, or any
  // other value, gives Arabic.
  return readSavedSetting("report_language").value_or("ar") == "en" ? "en" : "ar";
}

// Runs the work with the current services; a storage failure becomes the command's failure.
template <typename Work>
auto run(Work&& work) -> decltype(work(platform::current())) {
  try {
    // Only StorageError is converted here; any other exception passes through run unchanged.
    return work(platform::current());
  } catch (const StorageError& e) {
    // A failure with a code keeps its Arabic text on the wire; the screens word the code.
    throw bridge::CommandFailure(
        e.error ? std::string(e.what()) : storageErrorText(e, savedLanguage()), e.error);
  }
}

// Reads use this plain open, without the quick check.
Database open(const platform::Services& services) {
  return openDatabase(resolveDataLocation(*services.paths));
}

// For commands that write: a damaged file is refused before anything lands in it.
Database openForWriting(const platform::Services& services) {
  return openDatabaseForWriting(resolveDataLocation(*services.paths));
}

}  // namespace

Json storageInfoCommand(const Args&, CallContext&) {
  return run([](const platform::Services& s) { return storageInfo(*s.paths); });
}

Json saveAuditRecordCommand(const Args& args, CallContext&) {
  // The record's shape is the bridge's business: a missing or mistyped member never reaches
  // the store.
  auto read = auditRecordInputFromJson(args.object("record"));
  if (auto* problem = std::get_if<std::string>(&read)) {
    throw bridge::BridgeRejection("invalid args `record` for command `" + args.command() +
                                  "`: " + *problem);
  }
  return run([&](const platform::Services& s) {
    Database db = openForWriting(s);
    // The answer is the saved record's summary, without its body.
    return auditSummaryJson(saveAuditRecord(db, std::move(std::get<AuditRecordInput>(read))));
  });
}

Json listAuditsPageCommand(const Args& args, CallContext&) {
  const std::int64_t limit = args.integer("limit");
  const std::int64_t offset = args.integer("offset");
  return run([&](const platform::Services& s) {
    Database db = open(s);
    // Limit and offset are clamped by listAuditsPage, not here.
    return listAuditsPage(db, limit, offset);
  });
}

Json listAuditsByDomainCommand(const Args& args, CallContext&) {
  const std::string domain = args.string("domain");
  const std::int64_t limit = args.integer("limit");
  const std::int64_t offset = args.integer("offset");
  return run([&](const platform::Services& s) {
    Database db = open(s);
    return listAuditsByDomain(db, domain, limit, offset);
  });
}

Json getAuditRecordCommand(const Args& args, CallContext&) {
  const std::string id = args.string("id");
  return run([&](const platform::Services& s) {
    Database db = open(s);
    auto record = getAuditRecord(db, id);
    // An unknown id answers JSON null.
    return record ? storedAuditJson(*record) : Json(nullptr);
  });
}

std::optional<CheckedStoredAudit> openCheckedStoredAudit(const std::string& id) {
  // Only the database read goes through run; the body check that follows runs outside it.
  auto record = run([&](const platform::Services& s) -> std::optional<AuditRecord> {
    Database db = open(s);
    return getAuditRecord(db, id);
  });
  if (!record) return std::nullopt;
  CheckedStoredAudit out{std::move(*record), {}};
  // The stored text is checked against the record's schemaVersion, giving either a parsed result
  // or a reason.
  out.check = engine::validateStoredResult(out.record.resultJson, out.record.schemaVersion);
  // The body is parsed now; its text is not needed again.
  std::string().swap(out.record.resultJson);
  if (out.check.result) {
    Json& result = *out.check.result;
    // Completeness is worked out from the parsed body and set on the result itself, replacing any
    // completeness member the body carried.
    result["completeness"] = engine::toJson(engine::completenessOfBody(result));
  }
  return out;
}

Json openAuditResultCommand(const Args& args, CallContext&) {
  const std::string id = args.string("id");
  auto opened = openCheckedStoredAudit(id);
  if (!opened) return Json(nullptr);
  Json out = Json::object();
  // ok tells the screen which member follows: result when the body passed, reason when it did not.
  // The summary is sent either way.
  out["ok"] = opened->check.result != nullptr;
  // The summary comes from the record whose resultJson was emptied above, so it carries no body.
  out["summary"] = auditSummaryJson(opened->record);
  if (opened->check.result) {
    out["result"] = std::move(*opened->check.result);
  } else {
    out["reason"] = toJson(*opened->check.reason);
  }
  return out;
}

Json deleteAuditRecordCommand(const Args& args, CallContext&) {
  const std::string id = args.string("id");
  return run([&](const platform::Services& s) {
    // Deleting opens for writing, so a damaged file refuses the delete. The answer is
    // deleteAuditRecord's boolean.
    Database db = openForWriting(s);
    return Json(deleteAuditRecord(db, id));
  });
}

Json getSettingValueCommand(const Args& args, CallContext&) {
  const std::string key = args.string("key");
  return run([&](const platform::Services& s) {
    Database db = open(s);
    // The read goes straight to readSetting without the allow-list check, and an absent key
    // answers null.
    auto value = readSetting(db, key);
    return value ? Json(*value) : Json(nullptr);
  });
}

Json setSettingValueCommand(const Args& args, CallContext&) {
  const std::string key = args.string("key");
  const std::string value = args.string("value");
  return run([&](const platform::Services& s) {
    Database db = openForWriting(s);
    // writeSetting checks the key and value; the stamp is the services' clock written as canonical
    // UTC.
    writeSetting(db, key, value, canonicalUtc(s.clock->nowUnixMillis()));
    return Json(nullptr);
  });
}

Json exportAllCommand(const Args&, CallContext&) {
  return run([](const platform::Services& s) { return Json(exportAll(s)); });
}

Json saveAutoBackupCommand(const Args& args, CallContext&) {
  // keep is passed through as given, and may be absent.
  const auto keep = args.optionalNonNegative("keep");
  return run([&](const platform::Services& s) {
    auto path = saveAutoBackup(s, keep);
    return path ? Json(*path) : Json(nullptr);
  });
}

Json rescueHistoryCommand(const Args&, CallContext&) {
  // The rescue opens the database itself, without the write check, because it has to read a
  // damaged file.
  return run([](const platform::Services& s) { return rescueReportJson(rescueHistory(s)); });
}

Json previewImportCommand(const Args& args, CallContext&) {
  const std::string& raw = args.string("raw");
  return run([&](const platform::Services& s) { return previewImport(s, raw); });
}

Json importAllCommand(const Args& args, CallContext&) {
  const std::string& raw = args.string("raw");
  return run([&](const platform::Services& s) { return importAll(s, raw); });
}

Json previewImportFileCommand(const Args& args, CallContext&) {
  const std::string path = args.string("path");
  return run([&](const platform::Services& s) { return previewImportFile(s, path); });
}

Json importAllFileCommand(const Args& args, CallContext&) {
  const std::string path = args.string("path");
  return run([&](const platform::Services& s) { return importAllFile(s, path); });
}

Json mergeImportFileCommand(const Args& args, CallContext&) {
  const std::string path = args.string("path");
  // The merge outcome is turned into JSON together with the path it came from.
  return run([&](const platform::Services& s) { return toJson(mergeBundleFile(s, path), path); });
}

Json saveTextReportCommand(const Args& args, CallContext&) {
  const std::string suggestedName = args.string("suggestedName");
  const std::string content = args.string("content");
  const std::string format = args.string("format");
  return run([&](const platform::Services& s) {
    auto path = saveTextReport(*s.dialogs, suggestedName, content, format);
    return path ? Json(*path) : Json(nullptr);
  });
}

Json pickBundleFileCommand(const Args&, CallContext&) {
  return run([](const platform::Services& s) {
    auto picked = pickBundleFile(*s.dialogs);
    if (!picked) return Json(nullptr);
    Json out = Json::object();
    out["path"] = std::move(picked->path);
    // A picked file may come without text, and text is then null.
    out["text"] = picked->text ? Json(std::move(*picked->text)) : Json(nullptr);
    return out;
  });
}

Json openHelpCommand(const Args& args, CallContext&) {
  const std::string page = args.string("page");
  // A missing section becomes the empty string.
  const std::string section = args.optionalString("section").value_or("");
  const std::string lang = args.string("lang");
  return run([&](const platform::Services& s) {
    return Json(openHelp(*s.paths, *s.launcher, page, section, lang));
  });
}

Json openExternalCommand(const Args& args, CallContext&) {
  const std::string url = args.string("url");
  return run([&](const platform::Services& s) {
    openExternal(*s.launcher, url);
    return Json(nullptr);
  });
}

Json isProtocolRegisteredCommand(const Args& args, CallContext&) {
  const std::string scheme = args.string("scheme");
  return run(
      [&](const platform::Services& s) { return Json(isProtocolRegistered(*s.launcher, scheme)); });
}

Json loadChannelCacheCommand(const Args& args, CallContext&) {
  const std::string name = args.string("name");
  return run([&](const platform::Services& s) {
    auto text = loadChannelCache(*s.paths, name);
    return text ? Json(std::move(*text)) : Json(nullptr);
  });
}

Json saveChannelCacheCommand(const Args& args, CallContext&) {
  const std::string name = args.string("name");
  const std::string json = args.string("json");
  return run([&](const platform::Services& s) {
    saveChannelCache(*s.paths, name, json);
    return Json(nullptr);
  });
}

}  // namespace qaymora::storage
