/*
 * Writes the history and its settings out as a bundle text, rotates the backup files made from it,
 * and reads a bundle back, checking it before a restore replaces the stored results. Export
 * streams the bundle through a sink piece by piece inside one read transaction; automatic backups
 * and a restore's safety copy use the same writer. Reading runs size, depth, JSON, header,
 * per-entry and settings checks in that order, and the first failure throws. Preview compares a
 * checked bundle with what is stored; import takes its moment first, then replaces results and
 * allowed settings in one write transaction.
 */
#include "storage/bundles.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sqlite3.h>

#include "common/text.hpp"
#include "common/time.hpp"
#include "storage/data_location.hpp"
#include "storage/file_io.hpp"
#include "storage/rescue.hpp"
#include "storage/settings.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {

// A JSON text dumped at the top level, re-indented to sit `depth` levels deep.
void appendIndented(std::string& out, std::string_view text, std::string_view indent) {
  // The indent goes before the first line and after every newline, so a multi-line dump moves as
  // one block: "{\n  \"a\": 1\n}" with four spaces gets four spaces in front of each of its three
  // lines.
  out += indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

std::string quoted(std::string_view text) {
  // Going through the JSON dumper means quotes, backslashes and control characters come out
  // escaped as a JSON string literal.
  return dumpJson(SortedJson(std::string(text)));
}

struct Moment {
  std::string stamp;
  std::int64_t seconds;
};

Moment takeMoment(const platform::Clock& clock) {
  const std::int64_t ms = clock.nowUnixMillis();
  // floorDiv rounds toward minus infinity, so a time before 1970 still maps to the second that
  // contains it: -1500 ms gives -2, not -1.
  return Moment{canonicalUtc(ms), floorDiv(ms, 1000)};
}

std::uint64_t storedKeep(Database& db, std::uint64_t fallback) {
  // The fallback is used when backupCountFromSetting gives no value for what is stored.
  auto count = backupCountFromSetting(readSetting(db, "auto_backup_count"));
  return count ? *count : fallback;
}

}  // namespace

// ---- Export -----------------------------------------------------------------------------------

void writeBundle(Database& db, std::string_view stamp, const TextSink& sink) {
  // The count is written before the items: both are read in one transaction so they agree.
  const bool ownTransaction = sqlite3_get_autocommit(db.handle()) != 0;
  // Inside a caller's transaction (a restore's BEGIN IMMEDIATE) autocommit is off, so no second
  // BEGIN is issued and the caller decides commit or rollback; only a transaction opened here is
  // ended here.
  if (ownTransaction) db.execBatch("BEGIN", ErrorCode::DbPrepareExport);
  try {
    const std::int64_t expected = countAudits(db);
    // The top-level keys are written in ascending byte order: app, auditCount, audits,
    // bundleVersion, exportedAt, schemaVersion, settings.
    sink("{\n  \"app\": " + quoted(kBundleApp) + ",\n");
    sink("  \"auditCount\": " + std::to_string(expected) + ",\n");
    sink("  \"audits\": [");
    std::int64_t count = 0;
    {
      Statement rows = db.prepare(
          "SELECT id, saved_at, requested_url, final_url, domain, schema_version, engine_version, "
          "score, grade, coverage_percent, total_checks, passed_checks, result_bytes, result_json "
          "FROM audits ORDER BY saved_at DESC, id DESC",
          ErrorCode::DbPrepareExport);
      constexpr ErrorCode kRow = ErrorCode::DbReadExportRow;
      std::string piece;
      // Newest first; id breaks ties between equal saved_at values so the order is fixed from one
      // export to the next.
      while (rows.step(ErrorCode::DbExportResults)) {
        std::string error;
        const std::string text = rows.text(13, kRow);
        // Written before this limit existed, or by another program: refused, never a crash.
        if (std::size_t depth = jsonNestingDepth(text); depth > kMaxResultDepth) {
          throw StorageError("نتيجة محفوظة «" + rows.text(0, kRow) + "» متداخلةٌ إلى عمق " +
                             std::to_string(depth) + " والسقف " + std::to_string(kMaxResultDepth) +
                             " فلا تُصدَّر");
        }
        auto body = parseSortedJson(text, &error);
        if (!body) throw StorageError("نتيجة محفوظة متنُها ليس JSON صالحاً: " + error);
        SortedJson item = SortedJson::object();
        item["id"] = rows.text(0, kRow);
        item["savedAt"] = rows.text(1, kRow);
        item["requestedUrl"] = rows.text(2, kRow);
        item["finalUrl"] = rows.text(3, kRow);
        item["domain"] = rows.text(4, kRow);
        item["schemaVersion"] = rows.integer(5, kRow);
        item["engineVersion"] = rows.text(6, kRow);
        auto score = rows.optionalReal(7, kRow);
        item["score"] = score ? SortedJson(*score) : SortedJson(nullptr);
        auto grade = rows.optionalText(8, kRow);
        item["grade"] = grade ? SortedJson(*grade) : SortedJson(nullptr);
        item["coveragePercent"] = rows.real(9, kRow);
        item["totalChecks"] = rows.integer(10, kRow);
        item["passedChecks"] = rows.integer(11, kRow);
        item["resultBytes"] = rows.integer(12, kRow);
        item["result"] = std::move(*body);
        // The first item opens on a new line after "[" and each later one follows a comma;
        // dumpJson at indent 2 plus four leading spaces puts every line of an item two levels
        // deep.
        piece.assign(count == 0 ? "\n" : ",\n");
        appendIndented(piece, dumpJson(item, 2), "    ");
        sink(piece);
        ++count;
      }
    }
    // auditCount was already sent to the sink; if the rows read differ from it, the export fails
    // rather than emit a file whose declared count checkBundleHeader would refuse.
    if (count != expected) throw StorageError("تصدير النتائج: تغيّر عدد النتائج أثناء القراءة");
    SortedJson settings = SortedJson::object();
    for (auto& [key, value] : listSettings(db))
      settings[key] = value;

    // An empty history leaves "audits": [] on one line; otherwise the closing bracket gets its own
    // line one level deep.
    std::string out = count == 0 ? "],\n" : "\n  ],\n";
    out += "  \"bundleVersion\": 1,\n";
    out += "  \"exportedAt\": " + quoted(stamp) + ",\n";
    out += "  \"schemaVersion\": 1,\n";
    out += "  \"settings\": ";
    // Two spaces after each newline nest the settings object's lines under the top-level object.
    for (char c : dumpJson(settings, 2)) {
      out += c;
      if (c == '\n') out += "  ";
    }
    out += "\n}";
    sink(out);
  } catch (...) {
    if (ownTransaction) db.tryExec("ROLLBACK");
    throw;
  }
  if (ownTransaction) db.tryExec("COMMIT");
}

std::string exportBundle(Database& db, std::string_view stamp) {
  std::string out;
  writeBundle(db, stamp, [&](std::string_view piece) { out += piece; });
  return out;
}

// ---- Backup files -----------------------------------------------------------------------------

bool isBackupFileName(std::string_view name) {
  constexpr std::string_view kSuffix = ".json";
  // At least one character must sit between prefix and suffix, so a name with nothing in between
  // is refused here; the rest must be ASCII digits only, with no sign.
  if (name.size() <= kBackupPrefix.size() + kSuffix.size()) return false;
  if (name.substr(0, kBackupPrefix.size()) != kBackupPrefix) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view digits =
      name.substr(kBackupPrefix.size(), name.size() - kBackupPrefix.size() - kSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path writeBackupFile(const fs::path& folder, std::string_view text, std::uint64_t keep,
                         std::int64_t seconds) {
  // The ready text is wrapped as a producer that hands it to the sink in a single piece.
  return writeBackupFile(
      folder, [&](const TextSink& sink) { sink(text); }, keep, seconds);
}

fs::path writeBackupFile(const fs::path& folder,
                         const std::function<void(const TextSink&)>& produce, std::uint64_t keep,
                         std::int64_t seconds) {
  std::error_code ec;
  // An existing folder is not an error here; only a failure to create it stops the backup.
  fs::create_directories(folder, ec);
  if (ec) throw StorageError("تعذّر إنشاء " + displayPath(folder) + ": " + systemErrorText(ec));
  // What a killed backup left behind (its writer's lock released) goes before a new one starts.
  removeStalePartialFiles(folder, kBackupPrefix);
  // The file name carries the moment's seconds, so the newest backup is also the one with the
  // largest number.
  const fs::path path = folder / (std::string(kBackupPrefix) + std::to_string(seconds) + ".json");
  {
    auto failed = [&](const std::string& error) {
      return StorageError("تعذّرت كتابة النسخة " + displayPath(path) + ": " + error);
    };
    ReplacingFileWriter writer(path);
    // open, write and commit each answer an optional error text, and any of them stops the backup
    // with the path named.
    if (auto error = writer.open()) throw failed(*error);
    // A failure of the producer (a stored body that is not JSON) leaves no file behind.
    produce([&](std::string_view piece) {
      if (auto error = writer.write(piece)) throw failed(*error);
    });
    if (auto error = writer.commit()) throw failed(*error);
  }

  // Rotation: only regular files named exactly like our backups; anything unreadable is skipped
  // and a failure to list or delete is silent.
  std::vector<fs::path> backups;
  // The error-code forms never throw: a folder that cannot be listed leaves the list empty and no
  // rotation happens.
  fs::directory_iterator it(folder, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!isValidUtf8(name) || !isBackupFileName(name)) continue;
      std::error_code statError;
      // An entry that is a symlink, or that cannot be stat'ed as a regular file, is neither
      // counted nor removed.
      if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
      if (it->path().filename() == path.filename()) continue;  // the one just written stays
      backups.push_back(it->path());
    }
    // Oldest first by the number in the name (as text "9…" would sort after "10…").
    auto number = [](const fs::path& p) {
      // The digits after the prefix lose their leading zeros: "0012" becomes "12", and an all-zero
      // number becomes the empty text.
      std::string digits = p.stem().string().substr(kBackupPrefix.size());
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      return digits;
    };
    std::sort(backups.begin(), backups.end(), [&](const fs::path& a, const fs::path& b) {
      const std::string x = number(a), y = number(b);
      // Fewer digits means a smaller number; equal lengths compare as text, which for digits is
      // numeric order, so "9" sorts before "10".
      return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    // keep is clamped to 3..30, and one place goes to the file just written: keep 0 acts as 3,
    // keep 100 as 30.
    const std::uint64_t kept = std::clamp<std::uint64_t>(keep, 3, 30);
    const std::size_t others = static_cast<std::size_t>(kept - 1);
    if (backups.size() > others) {
      // Deletes the oldest surplus: keep 5 leaves room for 4 others, so 7 older backups lose the
      // first 3 and 5 files remain with the new one.
      for (std::size_t i = 0; i < backups.size() - others; ++i) {
        std::error_code removeError;
        fs::remove(backups[i], removeError);
      }
    }
  }
  return path;
}

// ---- Reading a bundle -------------------------------------------------------------------------

Error bundleTooLargeError(std::uint64_t size, std::uint64_t cap) {
  return Error(ErrorCode::BundleTooLarge,
               {{"size", std::to_string(size)}, {"cap", std::to_string(cap)}});
}

Error bundleTooDeepError(std::size_t depth) {
  return Error(ErrorCode::BundleTooDeep,
               {{"depth", std::to_string(depth)}, {"cap", std::to_string(kMaxBundleDepth)}});
}

Error bundleNotJsonError(const std::string& readerMessage) {
  // The reader names where it stopped; the bytes it read there come from the refused file and
  // are not repeated.
  std::string reason = readerMessage;
  // The bytes between "; last read: '" and the quote before "; expected " are cut: "syntax error;
  // last read: 'abc'; expected value" becomes "syntax error; expected value". With no "; expected
  // " after it, everything from the marker on is cut.
  if (auto at = reason.find("; last read: '"); at != std::string::npos) {
    const auto expected = reason.rfind("'; expected ");
    reason.erase(
        at, expected != std::string::npos && expected > at ? expected + 1 - at : std::string::npos);
  }
  return Error(ErrorCode::BundleNotJson, {{"reason", cleanSiteText(reason)}});
}

Error bundleNotObjectError() {
  return Error(ErrorCode::BundleNotObject);
}

BundleStamp checkBundleHeader(const BundleHeader& header) {
  std::string app;
  // A missing or non-string app is compared as the empty text.
  if (header.app && header.app->is_string()) app = header.app->get<std::string>();
  if (app != kBundleApp) {
    // A short, cleaned excerpt of what the refused file claims, never its raw bytes.
    constexpr std::size_t kExcerptUnits = 40;
    // The excerpt is cleaned, then cut to 40 UTF-16 units with "…" appended, so a 50-unit claim
    // shows its first 40.
    std::string excerpt = app.empty() ? app : cleanSiteText(app);
    if (utf16Length(excerpt) > kExcerptUnits) excerpt = truncateUtf16(excerpt, kExcerptUnits) + "…";
    throw StorageError("الحزمة مُعلَنة لـ«" + excerpt + "» لا لـ«" + std::string(kBundleApp) +
                       "» — صفوفُ تطبيقٍ آخر أعمدةٌ معناها غير معناها هنا، فلا تُستورد ولا "
                       "تُعرض كأنها مقبولة");
  }

  // A member that is missing, or that isInt64 does not accept, throws with the member's name.
  auto integerMember = [](const SortedJson* value, const char* name) {
    if (!value || !isInt64(*value)) {
      throw StorageError(std::string("الحزمة بلا «") + name + "» رقميّ صحيح");
    }
    return value->get<std::int64_t>();
  };
  BundleStamp out;
  out.bundleVersion = integerMember(header.bundleVersion, "bundleVersion");
  out.schemaVersion = integerMember(header.schemaVersion, "schemaVersion");
  // All three integers are read before any range check, so a missing auditCount is reported ahead
  // of an unsupported version.
  const std::int64_t declaredCount = integerMember(header.auditCount, "auditCount");

  // Only version 1 of the bundle and of its schema is accepted; a newer number asks for an app
  // update, a lower one is called unknown.
  if (out.bundleVersion > 1) {
    throw StorageError("الحزمة بإصدار " + std::to_string(out.bundleVersion) +
                       " والتطبيق يعرف حتى 1 — حدّث التطبيق قبل استيراد ملفٍّ أحدث منه");
  }
  if (out.bundleVersion < 1) {
    throw StorageError("إصدار الحزمة " + std::to_string(out.bundleVersion) + " ليس إصداراً معروفاً");
  }
  if (out.schemaVersion > 1) {
    throw StorageError("الحزمة بمخطّط إصدار " + std::to_string(out.schemaVersion) +
                       " والتطبيق يعرف حتى 1");
  }
  if (out.schemaVersion < 1) {
    throw StorageError("إصدار مخطّط الحزمة " + std::to_string(out.schemaVersion) +
                       " ليس إصداراً معروفاً");
  }

  if (!header.exportedAt || !header.exportedAt->is_string()) {
    throw StorageError("الحزمة بلا طابع تصدير نصّيّ «exportedAt»");
  }
  // The text is trimmed, then stored as the canonical form of the parsed time rather than as
  // written.
  const std::string stamp = trim(header.exportedAt->get<std::string>());
  auto stampTime = parseRfc3339(stamp);
  if (!stampTime) throw StorageError("طابع تصدير الحزمة ليس RFC 3339: «" + stamp + "»");
  out.exportedAt = canonicalRfc3339(*stampTime);

  if (!header.auditsIsArray) throw StorageError("«audits» في الحزمة ليست قائمة");
  // Checked last among the header rules: a bundle declaring 3 results while its array holds 2 is
  // refused.
  if (declaredCount != static_cast<std::int64_t>(header.auditEntries)) {
    throw StorageError("الحزمة تُعلن " + std::to_string(declaredCount) + " نتيجة وتحمل " +
                       std::to_string(header.auditEntries) +
                       " — عددٌ لا يطابق محتواه يعني ملفّاً عُدّل بعد تصديره، فلا يُستورد على "
                       "أنّه سليم");
  }
  return out;
}

AuditRecord BundleEntryChecker::check(SortedJson& entry, std::size_t index,
                                      std::optional<std::string> resultText) {
  // index is 1-based, as parseBundle passes it, and appears in every message for this entry.
  const std::string number = std::to_string(index);
  const bool resultIsObject =
      entry.is_object() && entry.contains("result") && entry["result"].is_object();
  // The raw result text is passed on only when the entry's result is an object; otherwise it is
  // dropped and validation is told so through resultIsObject.
  auto read = bundleItemFromJson(entry, resultIsObject ? std::move(resultText) : std::nullopt);
  if (auto* problem = std::get_if<std::string>(&read)) {
    throw StorageError("النتيجة " + number + " في الحزمة ناقصة أو بشكلٍ غير معروف: " + *problem);
  }
  AuditRecordInput& input = std::get<AuditRecordInput>(read);
  if (input.schemaVersion > 1) {
    throw StorageError("النتيجة " + number + " بمخطّط إصدار " + std::to_string(input.schemaVersion) +
                       " والتطبيق يعرف حتى 1");
  }
  // Repeats are checked on the id as written before validation, and again on the validated id
  // below; one checker per bundle keeps both sets across all entries.
  if (!rawIds_.insert(input.id).second) {
    throw StorageError("النتيجتان " + number + " و«" + input.id + "» تحملان المعرّف نفسه في الحزمة");
  }
  AuditRecord record;
  try {
    // Validation failures are rethrown with the entry number in front; a localized error keeps
    // both its Arabic and English texts.
    record = validateSerializedAuditRecord(std::move(input), resultIsObject);
  } catch (const LocalizedStorageError& e) {
    throw LocalizedStorageError(LocalizedText{"النتيجة " + number + " في الحزمة: " + e.text.ar,
                                              "Result " + number + " in the bundle: " + e.text.en});
  } catch (const StorageError& e) {
    throw StorageError("النتيجة " + number + " في الحزمة: " + e.what());
  }
  // Ids that differ only by surrounding white space would land on one row; refuse them like
  // any other repeated id rather than drop one silently.
  if (!storedIds_.insert(record.id).second) {
    throw StorageError("النتيجتان " + number + " و«" + record.id +
                       "» تحملان المعرّف نفسه في الحزمة");
  }
  return record;
}

std::vector<std::pair<std::string, std::string>> checkBundleSettings(const SortedJson* settings) {
  std::vector<std::pair<std::string, std::string>> out;
  // A bundle without settings is accepted and yields an empty list.
  if (!settings) return out;
  if (!settings->is_object()) throw StorageError("«settings» في الحزمة ليست كائناً");
  // Types are checked over every member first, so a non-string value is reported even when its key
  // is also unknown.
  for (auto member = settings->begin(); member != settings->end(); ++member) {
    if (!member->is_string()) {
      throw StorageError("قيمة الإعداد «" + member.key() + "» في الحزمة ليست نصاً");
    }
  }
  std::vector<std::string> unknown;
  for (auto member = settings->begin(); member != settings->end(); ++member) {
    if (!isAllowedSettingKey(member.key())) unknown.push_back(member.key());
  }
  if (!unknown.empty()) {
    // Unknown keys are sorted so the message lists them in a fixed order, whatever the object's
    // order.
    std::sort(unknown.begin(), unknown.end());
    throw StorageError("الحزمة تحمل مفاتيح إعدادٍ لا يعرفها التطبيق: " + joinArabic(unknown) +
                       " — القائمة البيضاء " + std::to_string(kAllowedSettingKeys.size()) +
                       " مفاتيح، ومفتاحٌ زائد يعني ملفّاً من إصدارٍ آخر أو مُحرَّراً بيدٍ");
  }
  // Reached only when every value is a string and every key allowed; pairs keep the object's
  // iteration order.
  for (auto member = settings->begin(); member != settings->end(); ++member) {
    out.emplace_back(member.key(), member->get<std::string>());
  }
  return out;
}

ParsedBundle parseBundle(std::string_view text) {
  // Size is checked first, on the text alone, before any scan or parse.
  if (text.size() > kMaxBundleBytes) {
    throw StorageError(bundleTooLargeError(text.size(), kMaxBundleBytes));
  }
  // Checked before parsing, so a deep file costs a byte scan rather than a parse.
  if (std::size_t depth = jsonNestingDepth(text); depth > kMaxBundleDepth) {
    throw StorageError(bundleTooDeepError(depth));
  }
  std::string error;
  auto parsed = parseSortedJson(text, &error);
  if (!parsed) throw StorageError(bundleNotJsonError(error));
  SortedJson& doc = *parsed;
  if (!doc.is_object()) throw StorageError(bundleNotObjectError());

  // Answers null for an absent member, which the header check treats as missing.
  auto member = [&](const char* name) -> SortedJson* {
    auto it = doc.find(name);
    return it == doc.end() ? nullptr : &*it;
  };
  BundleHeader header;
  header.app = member("app");
  header.bundleVersion = member("bundleVersion");
  header.schemaVersion = member("schemaVersion");
  header.auditCount = member("auditCount");
  header.exportedAt = member("exportedAt");
  SortedJson* audits = member("audits");
  header.auditsIsArray = audits && audits->is_array();
  header.auditEntries = header.auditsIsArray ? audits->size() : 0;
  BundleStamp stamp = checkBundleHeader(header);

  ParsedBundle out;
  out.exportedAt = std::move(stamp.exportedAt);
  out.bundleVersion = stamp.bundleVersion;
  out.schemaVersion = stamp.schemaVersion;
  // audits is non-null here: checkBundleHeader throws unless auditsIsArray, which needs the member
  // to exist.
  out.audits.reserve(audits->size());
  BundleEntryChecker checker;
  for (std::size_t i = 0; i < audits->size(); ++i) {
    // One checker runs over all entries so ids repeated across entries are found; numbering starts
    // at 1.
    out.audits.push_back(checker.check((*audits)[i], i + 1));
  }
  // Settings are checked after every entry, so a bad entry is reported before a bad setting.
  out.settings = checkBundleSettings(member("settings"));
  return out;
}

// ---- Commands -----------------------------------------------------------------------------------

std::string exportAll(const platform::Services& services) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabase(location);
  return exportBundle(db, canonicalUtc(services.clock->nowUnixMillis()));
}

std::optional<std::string> saveAutoBackup(const platform::Services& services,
                                          std::optional<std::uint64_t> keepArgument) {
  const DataLocation location = resolveDataLocation(*services.paths);
  // A copy of a damaged file would carry the damage, or stop half-way on a bad page.
  Database db = openDatabaseForWriting(location);
  const std::int64_t audits = countAudits(db);
  // An empty history with no settings has nothing to copy: no file is written and no path is
  // answered.
  if (audits == 0 && listSettings(db).empty()) return std::nullopt;
  // A stored count wins over the caller's.
  const std::uint64_t keep = storedKeep(db, keepArgument.value_or(kDefaultBackupKeep));
  // One moment gives both the exportedAt stamp inside the backup and the seconds in its file name.
  const Moment moment = takeMoment(*services.clock);
  return displayPath(writeBackupFile(
      location.backupDir, [&](const TextSink& sink) { writeBundle(db, moment.stamp, sink); }, keep,
      moment.seconds));
}

Json previewAgainst(Database& db, const IncomingBundle& incoming) {
  const std::size_t currentSettings = listSettings(db).size();

  Json currentSample = Json::array();
  std::set<std::string> currentDomains;
  std::optional<std::string> newest, oldest;
  {
    constexpr ErrorCode kErased = ErrorCode::DbReadErased;
    Statement rows =
        db.prepare("SELECT domain, saved_at FROM audits ORDER BY saved_at DESC, id DESC", kErased);
    while (rows.step(kErased)) {
      std::string domain = rows.text(0, kErased);
      std::string savedAt = rows.text(1, kErased);
      if (!newest) newest = savedAt;
      oldest = std::move(savedAt);
      // The sample holds at most 5 distinct domains in newest-first order, while currentDomains
      // counts every distinct domain.
      if (currentDomains.insert(domain).second && currentSample.size() < 5) {
        currentSample.push_back(std::move(domain));
      }
    }
  }
  const std::int64_t currentAudits = countAudits(db);

  Json out = Json::object();
  out["bundleVersion"] = incoming.stamp.bundleVersion;
  out["schemaVersion"] = incoming.stamp.schemaVersion;
  out["exportedAt"] = incoming.stamp.exportedAt;
  out["incomingAudits"] = incoming.audits;
  out["incomingSettings"] = incoming.settings;
  Json sample = Json::array();
  for (const auto& domain : incoming.sampleDomains)
    sample.push_back(domain);
  out["sampleDomains"] = std::move(sample);
  out["currentAudits"] = currentAudits;
  out["currentSettings"] = currentSettings;
  out["currentSampleDomains"] = std::move(currentSample);
  out["currentDomainCount"] = currentDomains.size();
  out["currentNewest"] = newest ? Json(*newest) : Json(nullptr);
  out["currentOldest"] = oldest ? Json(*oldest) : Json(nullptr);
  return out;
}

Json previewImport(const platform::Services& services, std::string_view raw) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabase(location);
  ParsedBundle bundle = parseBundle(raw);

  IncomingBundle incoming;
  // The parsed bundle is reduced to the same counts and sample a file preview reports, so both
  // previews go through previewAgainst.
  incoming.stamp = {bundle.exportedAt, bundle.bundleVersion, bundle.schemaVersion};
  incoming.audits = bundle.audits.size();
  incoming.settings = bundle.settings.size();
  {
    std::set<std::string> seen;
    for (const auto& record : bundle.audits) {
      // Collects the first 5 distinct domains in bundle order, stopping as soon as it has 5.
      if (seen.size() == 5) break;
      if (seen.insert(record.domain).second) incoming.sampleDomains.push_back(record.domain);
    }
  }
  return previewAgainst(db, incoming);
}

ImportMoment takeImportMoment(Database& db, const platform::Clock& clock) {
  const std::uint64_t keep = storedKeep(db, kDefaultBackupKeep);
  const Moment moment = takeMoment(clock);
  return ImportMoment{keep, moment.stamp, moment.seconds};
}

Json replaceAll(const DataLocation& location, Database& db, const ImportMoment& moment,
                const BundleStamp& stamp,
                const std::function<ImportedContent(AuditRowWriter&)>& write) {
  // The write lock comes first, so nothing saved meanwhile can slip between the safety copy and
  // the replacement; the copy is written before anything is deleted, and a restore never goes
  // on without it.
  db.execBatch("BEGIN IMMEDIATE", ErrorCode::DbBeginImport);
  std::int64_t replacedAudits = 0;
  std::optional<std::string> previousBackup;
  ImportedContent content;
  try {
    replacedAudits = countAudits(db);
    // The safety copy is written only when there is something to lose; writeBundle sees autocommit
    // off and reads inside this transaction, so the copy holds exactly what is about to be
    // deleted.
    if (replacedAudits > 0 || !listSettings(db).empty()) {
      previousBackup = displayPath(writeBackupFile(
          location.backupDir, [&](const TextSink& sink) { writeBundle(db, moment.stamp, sink); },
          moment.keep, moment.seconds));
    }
    db.execBatch("DELETE FROM audits", ErrorCode::DbClearResults);
    {
      constexpr ErrorCode kClear = ErrorCode::DbClearSettings;
      // Only the allowed keys are cleared, one bound placeholder per key; any other stored setting
      // stays.
      Statement clear = db.prepare("DELETE FROM settings WHERE key IN (?,?,?)", kClear);
      for (std::size_t i = 0; i < kAllowedSettingKeys.size(); ++i) {
        clear.bind(static_cast<int>(i + 1), kAllowedSettingKeys[i]);
      }
      clear.step(kClear);
    }
    {
      // The writer lives in its own scope, so it is destroyed before the settings are written and
      // before COMMIT.
      AuditRowWriter writer(db);
      content = write(writer);
    }
    for (const auto& [key, value] : content.settings)
      writeSetting(db, key, value, moment.stamp);
    db.execBatch("COMMIT", ErrorCode::DbCommitImport);
  } catch (...) {
    // Everything since BEGIN is undone: history and settings stay exactly as they were.
    db.tryExec("ROLLBACK");
    throw;
  }

  Json out = Json::object();
  out["importedAudits"] = content.audits;
  out["replacedAudits"] = replacedAudits;
  out["importedSettings"] = content.settings.size();
  out["previousBackup"] = previousBackup ? Json(*previousBackup) : Json(nullptr);
  out["exportedAt"] = stamp.exportedAt;
  out["bundleVersion"] = stamp.bundleVersion;
  out["schemaVersion"] = stamp.schemaVersion;
  return out;
}

void writeImportedRecord(AuditRowWriter& writer, const AuditRecord& record) {
  // write answers an optional error text; it becomes a StorageError naming the result's id, which
  // rolls the whole import back.
  if (auto error = writer.write(record)) {
    throw StorageError("استيراد النتيجة «" + record.id + "»: " + *error);
  }
}

Json importAll(const platform::Services& services, std::string_view raw) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabaseForWriting(location);
  // The moment, including the backup count read from the stored setting, is taken before the
  // bundle is parsed and before anything is replaced.
  const ImportMoment moment = takeImportMoment(db, *services.clock);
  ParsedBundle bundle = parseBundle(raw);
  return replaceAll(location, db, moment,
                    {bundle.exportedAt, bundle.bundleVersion, bundle.schemaVersion},
                    [&](AuditRowWriter& writer) {
                      for (const auto& record : bundle.audits)
                        writeImportedRecord(writer, record);
                      // The settings are moved out of the parsed bundle into the content, which
                      // replaceAll writes after the results.
                      return ImportedContent{bundle.audits.size(), std::move(bundle.settings)};
                    });
}

}  // namespace qaymora::storage
