#include "storage/bundle_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "common/json_stream.hpp"
#include "storage/data_location.hpp"
#include "storage/rescue.hpp"
#include "storage/storage_error.hpp"
#include "storage/user_files.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int code) {
  return std::generic_category().message(code);
}

Error readFailure(const fs::path& path, const std::string& error) {
  return Error(ErrorCode::FileReadFailed, {{"path", displayPath(path)}, {"reason", error}});
}

// An open bundle file and what it was when opened, so a change between the passes is noticed.
class OpenedFile {
 public:
  explicit OpenedFile(const fs::path& path) : path_(path) {
    const std::string ext = fileExtension(path);
    if (ext != "json") {
      throw StorageError(Error(ErrorCode::ImportExtensionRefused, {{"extension", ext}}));
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; the type is
    // checked before a single byte is read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw StorageError(readFailure(path, errnoText(errno)));
    if (::fstat(fd_, &opened_) != 0) throw StorageError(readFailure(path, errnoText(errno)));
    if (!S_ISREG(opened_.st_mode)) throw StorageError(readFailure(path, errnoText(EINVAL)));
    if (size() > kMaxBundleFileBytes) {
      throw StorageError(bundleTooLargeError(size(), kMaxBundleFileBytes));
    }
  }
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(opened_.st_size); }
  const fs::path& path() const { return path_; }
  void rewind() const {
    if (::lseek(fd_, 0, SEEK_SET) != 0) throw StorageError(readFailure(path_, errnoText(errno)));
  }
  BundleFileIdentity identity() const {
    return BundleFileIdentity{static_cast<std::uint64_t>(opened_.st_dev),
                              static_cast<std::uint64_t>(opened_.st_ino), size(),
                              opened_.st_mtim.tv_sec, opened_.st_mtim.tv_nsec};
  }
  // The same size and modification time as when it was opened.
  bool unchanged() const {
    struct stat now {};
    return ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
           now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  struct stat opened_ {};
};

// The file's bytes in chunks, for the JSON reader. Every chunk also goes through the same
// nesting scan the text reader runs before parsing, so both report the same depth.
class FileBytes {
 public:
  FileBytes(const OpenedFile& file, const ReadProgress& progress)
      : file_(file), progress_(progress), buffer_(1 << 20) {}

  std::char_traits<char>::int_type next() {
    if (pos_ == len_ && !refill()) return std::char_traits<char>::eof();
    return std::char_traits<char>::to_int_type(buffer_[pos_++]);
  }
  std::uint64_t offset() const { return base_ + pos_; }
  // A value or key was read: the gap since the last one starts again.
  void mark() { mark_ = offset(); }
  // Reads what is left, for the nesting scan only.
  void drain() {
    pos_ = len_;
    while (refill())
      pos_ = len_;
  }

  // After an opening quote: the string's content up to its closing quote, which is read too;
  // false when the bytes ended first. Found with memchr, escapes stepped over.
  bool readStringContent(std::string& out) {
    bool escaped = false;
    for (;;) {
      if (pos_ == len_ && !refill()) return false;
      const char* base = buffer_.data() + pos_;
      const std::size_t left = len_ - pos_;
      std::size_t k = 0;
      if (escaped) {
        escaped = false;
        k = 1;
      }
      bool closed = false;
      while (k < left) {
        const void* quote = std::memchr(base + k, '"', left - k);
        const std::size_t upTo = quote ? static_cast<const char*>(quote) - (base + k) : left - k;
        const void* slash = std::memchr(base + k, '\\', upTo);
        if (slash == nullptr) {
          k += upTo;
          closed = quote != nullptr;
          break;
        }
        k = static_cast<std::size_t>(static_cast<const char*>(slash) - base) + 1;
        if (k == left) {
          escaped = true;
        } else {
          ++k;
        }
      }
      out.append(base, k);
      pos_ += k;
      if (closed) {
        ++pos_;  // the closing quote
        return true;
      }
    }
  }

  // Keeps the bytes from the one just read (an opening brace) until finishCapture, so a value's
  // text can be kept as it was read.
  void startCapture() {
    capture_.clear();
    capturing_ = true;
    captureFrom_ = pos_ - 1;
  }
  std::string finishCapture() {
    capture_.append(buffer_.data() + captureFrom_, pos_ - captureFrom_);
    capturing_ = false;
    return std::move(capture_);
  }
  void dropCapture() {
    capturing_ = false;
    std::string().swap(capture_);
  }

  std::size_t deepest() const { return deepest_; }
  const std::optional<std::string>& readError() const { return readError_; }
  bool pieceTooLong() const { return pieceTooLong_; }
  bool grewTooLarge() const { return grewTooLarge_; }

 private:
  bool refill() {
    if (ended_) return false;
    // One token (or a run of white space) longer than this would be held whole by the reader.
    if (offset() - mark_ > kMaxBundleFilePieceBytes) {
      pieceTooLong_ = true;
      ended_ = true;
      return false;
    }
    if (capturing_) {
      capture_.append(buffer_.data() + captureFrom_, len_ - captureFrom_);
      captureFrom_ = 0;
    }
    base_ += len_;
    pos_ = len_ = 0;
    ssize_t n;
    do {
      n = ::read(file_.fd(), buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) readError_ = errnoText(errno);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    len_ = static_cast<std::size_t>(n);
    if (base_ + len_ > kMaxBundleFileBytes) {
      grewTooLarge_ = true;
      ended_ = true;
      len_ = 0;
      return false;
    }
    scan(buffer_.data(), len_);
    if (progress_ && (base_ + len_) / kProgressStep != base_ / kProgressStep) {
      progress_(base_ + len_, file_.size());
    }
    return true;
  }

  void scan(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = bytes[i];
      if (skipNext_) {
        skipNext_ = false;
      } else if (inString_) {
        if (c == '\\') {
          skipNext_ = true;
        } else if (c == '"') {
          inString_ = false;
        }
      } else if (c == '"') {
        inString_ = true;
      } else if (c == '[' || c == '{') {
        deepest_ = std::max(deepest_, ++depth_);
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
  }

  static constexpr std::uint64_t kProgressStep = 8u << 20;
  const OpenedFile& file_;
  const ReadProgress& progress_;
  std::vector<char> buffer_;
  std::uint64_t base_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t mark_ = 0;
  bool ended_ = false;
  std::optional<std::string> readError_;
  bool pieceTooLong_ = false;
  bool grewTooLarge_ = false;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
  bool inString_ = false;
  bool skipNext_ = false;
  bool capturing_ = false;
  std::size_t captureFrom_ = 0;
  std::string capture_;
};

// The reader's input: one byte at a time out of FileBytes' large buffer. A string is read ahead
// to its closing quote; a long one that decodes goes to the builder beside the reader (which is
// shown an empty string), any other is handed to the reader as it was.
class FileBytesInput {
 public:
  using char_type = char;
  FileBytesInput(FileBytes& bytes, LongStrings& longStrings)
      : bytes_(&bytes), long_(&longStrings) {}
  std::char_traits<char>::int_type get_character() {
    if (replayAt_ < replay_.size()) {
      return std::char_traits<char>::to_int_type(replay_[replayAt_++]);
    }
    const auto c = bytes_->next();
    if (c == '"') readString();
    return c;
  }

 private:
  void readString() {
    std::string content;
    const bool closed = bytes_->readStringContent(content);
    replayAt_ = 0;
    if (long_->offer(content, closed)) {
      replay_.assign(1, '"');
      return;
    }
    // A string the file ends inside is refused whatever follows: only its start is shown.
    if (!closed && content.size() > kLongJsonString) content.resize(kLongJsonString);
    replay_ = std::move(content);
    if (closed) replay_.push_back('"');
  }

  FileBytes* bytes_;
  LongStrings* long_;
  std::string replay_;
  std::size_t replayAt_ = 0;
};

// Builds one value from reader events (last member wins, as when a whole text is parsed).
class ValueBuilder {
 public:
  void value(SortedJson&& v) { place(std::move(v), false); }
  void open(bool object) { place(object ? SortedJson::object() : SortedJson::array(), true); }
  void close() { stack_.pop_back(); }
  void key(std::string k) { key_ = std::move(k); }
  // The value just opened is the member `name` of an object.
  bool atMember(std::string_view name) const {
    return stack_.size() >= 2 && stack_[stack_.size() - 2]->is_object() && key_ == name;
  }
  SortedJson take() {
    stack_.clear();
    return std::move(root_);
  }
  void clear() {
    stack_.clear();
    root_ = nullptr;
  }

 private:
  void place(SortedJson&& v, bool container) {
    SortedJson* slot;
    if (stack_.empty()) {
      root_ = std::move(v);
      slot = &root_;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      slot = &stack_.back()->back();
    } else {
      slot = &(*stack_.back())[key_];
      *slot = std::move(v);
    }
    if (container) stack_.push_back(slot);
  }
  SortedJson root_;
  std::vector<SortedJson*> stack_;
  std::string key_;
};

// Reads a bundle from events: the top-level members are kept (small), each entry of `audits`
// is built, checked and handed on, then dropped. Checks that depend on the whole document are
// made after the end, in the text reader's order.
class BundleReader final : public nlohmann::json_sax<SortedJson> {
 public:
  using OnRecord = std::function<void(AuditRecord&&)>;

  BundleReader(FileBytes& bytes, std::size_t emitOccurrence, OnRecord onRecord)
      : bytes_(bytes), emitOccurrence_(emitOccurrence), onRecord_(std::move(onRecord)) {}

  bool topIsObject = false;
  std::optional<SortedJson> app, bundleVersion, schemaVersion, auditCount, exportedAt;
  std::optional<SortedJson> settings;
  bool settingsTooLarge = false;
  bool auditsIsArray = false;
  std::size_t auditsOccurrences = 0;  // `audits` arrays seen; the last one counts
  std::size_t entries = 0;
  std::optional<std::string> entryError;
  std::optional<LocalizedText> entryErrorText;  // when the failure is worded in both languages
  std::optional<Error> entryErrorCode;          // when it has a code
  std::vector<std::string> sampleDomains;
  std::string syntaxError;
  bool tooDeep = false;
  LongStrings longStrings;

  bool null() override { return scalar(SortedJson(nullptr)); }
  bool boolean(bool v) override { return scalar(SortedJson(v)); }
  bool number_integer(number_integer_t v) override { return scalar(SortedJson(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(SortedJson(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(SortedJson(v)); }
  bool string(string_t& v) override {
    longStrings.take(v);
    return scalar(SortedJson(std::move(v)));
  }
  bool binary(binary_t&) override { return scalar(SortedJson()); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    longStrings.take(k);
    bytes_.mark();
    if (capture_ != Capture::None) {
      if (capture_ == Capture::Entry && depth_ == captureBase_ + 1 && k == "result") {
        // A later member of the same name replaces the earlier one.
        resultText_.reset();
        bytes_.dropCapture();
      }
      if (!abandoned_) builder_.key(k);
      checkCaptureSize();
    } else if (depth_ == 1 && topIsObject) {
      key_ = k;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    syntaxError = jsonReaderMessage(e.what());
    return false;
  }

 private:
  enum class Slot { Skip, Top, Header, Audits, Settings, Entry };
  enum class Capture { None, Settings, Entry };

  std::optional<SortedJson>* headerMember() {
    if (key_ == "app") return &app;
    if (key_ == "bundleVersion") return &bundleVersion;
    if (key_ == "schemaVersion") return &schemaVersion;
    if (key_ == "auditCount") return &auditCount;
    if (key_ == "exportedAt") return &exportedAt;
    return nullptr;
  }

  Slot slot() {
    if (depth_ == 0) return Slot::Top;
    if (depth_ == 1 && topIsObject) {
      if (key_ == "audits") return Slot::Audits;
      if (key_ == "settings") return Slot::Settings;
      return headerMember() ? Slot::Header : Slot::Skip;
    }
    if (depth_ == 2 && inAudits_) return Slot::Entry;
    return Slot::Skip;
  }

  bool scalar(SortedJson&& v) {
    bytes_.mark();
    if (capture_ != Capture::None) {
      if (!abandoned_) builder_.value(std::move(v));
      checkCaptureSize();
      return true;
    }
    switch (slot()) {
      case Slot::Top:
        topIsObject = false;
        break;
      case Slot::Header:
        *headerMember() = std::move(v);
        break;
      case Slot::Audits:
        auditsIsArray = false;
        break;
      case Slot::Settings:
        settings = std::move(v);
        settingsTooLarge = false;
        break;
      case Slot::Entry:
        entry(std::move(v));
        break;
      case Slot::Skip:
        break;
    }
    return true;
  }

  bool open(bool object) {
    bytes_.mark();
    const Slot where = capture_ != Capture::None ? Slot::Skip : slot();
    if (++depth_ > kMaxBundleDepth) {
      tooDeep = true;
      return false;
    }
    if (capture_ != Capture::None) {
      if (!abandoned_) {
        builder_.open(object);
        if (object && capture_ == Capture::Entry && depth_ == captureBase_ + 2 &&
            builder_.atMember("result")) {
          bytes_.startCapture();
          capturingResult_ = true;
        }
      }
      checkCaptureSize();
      return true;
    }
    switch (where) {
      case Slot::Top:
        topIsObject = object;
        break;
      case Slot::Header:
        // Only its type matters: a container is never the text or integer asked for.
        *headerMember() = object ? SortedJson::object() : SortedJson::array();
        break;
      case Slot::Audits:
        auditsIsArray = !object;
        if (!object) startAudits();
        break;
      case Slot::Settings:
      case Slot::Entry:
        capture_ = where == Slot::Settings ? Capture::Settings : Capture::Entry;
        captureBase_ = depth_ - 1;
        captureStart_ = bytes_.offset();
        abandoned_ = false;
        builder_.open(object);
        break;
      case Slot::Skip:
        break;
    }
    return true;
  }

  bool close() {
    bytes_.mark();
    if (depth_ == 2 && inAudits_ && capture_ == Capture::None) inAudits_ = false;
    --depth_;
    if (capturingResult_ && depth_ == captureBase_ + 1) {
      capturingResult_ = false;
      if (!abandoned_) resultText_ = bytes_.finishCapture();
    }
    if (capture_ != Capture::None) {
      if (!abandoned_) builder_.close();
      if (depth_ == captureBase_) finishCapture();
    }
    return true;
  }

  void startAudits() {
    ++auditsOccurrences;
    inAudits_ = true;
    entries = 0;
    entryError.reset();
    entryErrorText.reset();
    sampleDomains.clear();
    seenDomains_.clear();
    checker_ = BundleEntryChecker();
  }

  // An entry or the settings larger than a piece is dropped as it is read and refused.
  void checkCaptureSize() {
    if (!abandoned_ && bytes_.offset() - captureStart_ > kMaxBundleFilePieceBytes) {
      abandoned_ = true;
      builder_.clear();
      capturingResult_ = false;
      resultText_.reset();
      bytes_.dropCapture();
    }
  }

  void finishCapture() {
    const Capture done = capture_;
    capture_ = Capture::None;
    if (done == Capture::Settings) {
      settingsTooLarge = abandoned_;
      settings = abandoned_ ? SortedJson::object() : builder_.take();
    } else if (abandoned_) {
      ++entries;
      if (!entryError) {
        entryError = "النتيجة " + std::to_string(entries) + " في الحزمة أكبر من " +
                     std::to_string(kMaxBundleFilePieceBytes) +
                     " بايت — لا تُقرأ نتيجةٌ بهذا الحجم ظنّاً أنها سليمة";
      }
    } else {
      entry(builder_.take());
    }
    builder_.clear();
    resultText_.reset();
  }

  void entry(SortedJson&& value) {
    ++entries;
    if (entryError) return;
    std::optional<AuditRecord> record;
    try {
      record = checker_.check(value, entries, std::move(resultText_));
      resultText_.reset();
    } catch (const LocalizedStorageError& e) {
      entryError = e.what();
      entryErrorText = e.text;
      return;
    } catch (const StorageError& e) {
      entryError = e.what();
      entryErrorCode = e.error;
      return;
    }
    if (sampleDomains.size() < 5 && seenDomains_.insert(record->domain).second) {
      sampleDomains.push_back(record->domain);
    }
    if (onRecord_ && auditsOccurrences == emitOccurrence_) onRecord_(std::move(*record));
  }

  FileBytes& bytes_;
  std::size_t emitOccurrence_;
  OnRecord onRecord_;
  std::size_t depth_ = 0;
  std::string key_;
  bool inAudits_ = false;
  Capture capture_ = Capture::None;
  std::size_t captureBase_ = 0;
  std::uint64_t captureStart_ = 0;
  bool abandoned_ = false;
  bool capturingResult_ = false;
  std::optional<std::string> resultText_;  // the entry's `result` as read
  ValueBuilder builder_;
  BundleEntryChecker checker_;
  std::set<std::string> seenDomains_;
};

using FileReading = CheckedBundleFile;

// One pass over the file: every check, in the text reader's order.
FileReading readBundleFile(const OpenedFile& file, std::size_t emitOccurrence,
                           BundleReader::OnRecord onRecord, const ReadProgress& progress) {
  file.rewind();
  FileBytes bytes(file, progress);
  BundleReader reader(bytes, emitOccurrence, std::move(onRecord));
  const bool parsed = nlohmann::detail::parser<SortedJson, FileBytesInput>(
                          FileBytesInput(bytes, reader.longStrings), nullptr, true)
                          .sax_parse(&reader, true);
  if (!parsed) bytes.drain();

  if (bytes.readError()) throw StorageError(readFailure(file.path(), *bytes.readError()));
  if (bytes.grewTooLarge()) {
    throw StorageError(bundleTooLargeError(kMaxBundleFileBytes + 1, kMaxBundleFileBytes));
  }
  if (bytes.deepest() > kMaxBundleDepth) throw StorageError(bundleTooDeepError(bytes.deepest()));
  if (bytes.pieceTooLong()) {
    throw StorageError(
        Error(ErrorCode::BundleValueTooLong, {{"cap", std::to_string(kMaxBundleFilePieceBytes)}}));
  }
  if (!parsed) throw StorageError(bundleNotJsonError(reader.syntaxError));
  if (!reader.topIsObject) throw StorageError(bundleNotObjectError());

  auto present = [](const std::optional<SortedJson>& v) { return v ? &*v : nullptr; };
  BundleHeader header;
  header.app = present(reader.app);
  header.bundleVersion = present(reader.bundleVersion);
  header.schemaVersion = present(reader.schemaVersion);
  header.auditCount = present(reader.auditCount);
  header.exportedAt = present(reader.exportedAt);
  header.auditsIsArray = reader.auditsIsArray;
  header.auditEntries = reader.entries;

  FileReading out;
  out.incoming.stamp = checkBundleHeader(header);
  if (reader.entryErrorText) throw LocalizedStorageError(*reader.entryErrorText);
  if (reader.entryErrorCode) throw StorageError(*reader.entryErrorCode);
  if (reader.entryError) throw StorageError(*reader.entryError);
  if (reader.settingsTooLarge) {
    throw StorageError(Error(ErrorCode::BundleSettingsTooLarge,
                             {{"cap", std::to_string(kMaxBundleFilePieceBytes)}}));
  }
  out.settings = checkBundleSettings(present(reader.settings));
  out.incoming.audits = reader.entries;
  out.incoming.settings = out.settings.size();
  out.incoming.sampleDomains = std::move(reader.sampleDomains);
  out.auditsOccurrences = reader.auditsOccurrences;
  return out;
}

// The last check pass of a preview, so the import of the same unchanged file reads it only once
// more (the write pass repeats every check, so a file changed in between is still refused).
std::mutex lastCheckMutex;
std::optional<CheckedBundleFile> lastCheck;

void rememberCheck(const CheckedBundleFile& check) {
  std::lock_guard lock(lastCheckMutex);
  lastCheck = check;
}

std::optional<CheckedBundleFile> takeRememberedCheck(const fs::path& path,
                                                     const BundleFileIdentity& identity) {
  std::lock_guard lock(lastCheckMutex);
  std::optional<CheckedBundleFile> out;
  if (lastCheck && lastCheck->path == path && lastCheck->identity == identity) {
    out = std::move(lastCheck);
  }
  lastCheck.reset();
  return out;
}

}  // namespace

CheckedBundleFile checkBundleFile(const fs::path& path, const ReadProgress& progress) {
  OpenedFile file(path);
  CheckedBundleFile out = readBundleFile(file, 0, {}, progress);
  out.path = path;
  out.identity = file.identity();
  return out;
}

Json previewImportFile(const platform::Services& services, const fs::path& path) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabase(location);
  CheckedBundleFile check = checkBundleFile(path);
  Json preview = previewAgainst(db, check.incoming);
  rememberCheck(check);
  return preview;
}

Json importAllFile(const platform::Services& services, const fs::path& path,
                   const ReadProgress& progress) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabaseForWriting(location);
  const ImportMoment moment = takeImportMoment(db, *services.clock);
  OpenedFile file(path);
  // First pass: every check, nothing written. A refused file stops here: no copy, no change.
  // A preview of this very file has made it already; otherwise progress covers both passes.
  std::optional<CheckedBundleFile> checked = takeRememberedCheck(path, file.identity());
  const std::uint64_t total = checked ? file.size() : 2 * file.size();
  const std::uint64_t writeStart = checked ? 0 : file.size();
  ReadProgress first, second;
  if (progress) {
    first = [&](std::uint64_t done, std::uint64_t) { progress(done, total); };
    second = [&](std::uint64_t done, std::uint64_t) { progress(writeStart + done, total); };
  }
  if (!checked) checked = readBundleFile(file, 0, {}, first);

  return replaceAll(location, db, moment, checked->incoming.stamp, [&](AuditRowWriter& writer) {
    // Second pass: the same reading, each entry written as soon as it is checked.
    std::size_t written = 0;
    FileReading again = readBundleFile(
        file, checked->auditsOccurrences,
        [&](AuditRecord&& record) {
          writeImportedRecord(writer, record);
          ++written;
        },
        second);
    if (!file.unchanged() || written != checked->incoming.audits ||
        again.incoming.audits != checked->incoming.audits ||
        again.incoming.stamp.exportedAt != checked->incoming.stamp.exportedAt ||
        again.settings != checked->settings) {
      throw StorageError(
          Error(ErrorCode::BundleChangedDuringImport, {{"path", displayPath(path)}}));
    }
    return ImportedContent{written, std::move(again.settings)};
  });
}

IncomingBundle readCheckedBundleFile(const fs::path& path, const std::function<void()>& begin,
                                     const std::function<void(AuditRecord&&)>& onRecord,
                                     const ReadProgress& progress) {
  OpenedFile file(path);
  const std::uint64_t total = 2 * file.size();
  ReadProgress first, second;
  if (progress) {
    first = [&](std::uint64_t done, std::uint64_t) { progress(done, total); };
    second = [&](std::uint64_t done, std::uint64_t) { progress(file.size() + done, total); };
  }
  const FileReading checked = readBundleFile(file, 0, {}, first);
  if (begin) begin();
  std::size_t handed = 0;
  FileReading again = readBundleFile(
      file, checked.auditsOccurrences,
      [&](AuditRecord&& record) {
        onRecord(std::move(record));
        ++handed;
      },
      second);
  if (!file.unchanged() || handed != checked.incoming.audits ||
      again.incoming.audits != checked.incoming.audits ||
      again.incoming.stamp.exportedAt != checked.incoming.stamp.exportedAt) {
    throw StorageError("تغيّر ملفّ الحزمة " + displayPath(path) +
                       " أثناء الاستيراد — لم يُكتب منه شيء");
  }
  return checked.incoming;
}

}  // namespace qaymora::storage
