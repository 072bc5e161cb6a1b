/*
 * Parses minisign public key and signature files into fixed-size byte fields and verifies
 * signatures with libsodium's Ed25519, either over data in memory or over a file on disk. Every
 * public entry first calls initSodium, so the library is set up once however the functions are
 * reached. Verification checks the key id first, then the message signature (over the raw bytes,
 * or over their unkeyed BLAKE2b hash when prehashed), and last the global signature binding the
 * trusted comment to that message signature. Each check returns nullopt or a failure sentence, and
 * the first failure is returned.
 */
#include "update/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace qaymora::update {

namespace {

// If sodium_init throws, call_once leaves the flag unset, so a later call tries again.
void initSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  });
}

// Lines without their "\n" (a "\r" before it is dropped too).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  // A trailing "\n" ends the loop with an empty rest, so "a\nb\n" gives two lines, not three. A
  // blank line between two others is kept as an empty entry and counts toward the exact line
  // totals the parsers demand.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Strict standard base64 of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text, std::size_t size) {
  // The three spare bytes let slightly longer base64 decode and then be refused by the length
  // test. No characters are ignored, and `end` must reach the end of the text, so trailing spaces
  // or other characters fail.
  std::vector<std::uint8_t> out(size + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The global signature covers the 64-byte message signature followed by the trusted comment text,
// so a change to either one fails here.
std::optional<std::string> checkGlobal(const Signature& signature, const PublicKey& key) {
  std::string signed_;
  signed_.append(reinterpret_cast<const char*>(signature.signature.data()), 64);
  signed_ += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_.data()),
                                  signed_.size(), key.key.data()) != 0) {
    return std::string("التعليق الموثوق لا يطابق توقيعه الإجمالي");
  }
  return std::nullopt;
}

std::optional<std::string> checkKeyId(const Signature& signature, const PublicKey& key) {
  if (signature.keyId != key.keyId) {
    return std::string("التوقيع صادرٌ عن مفتاحٍ آخر غير مفتاح التطبيق");
  }
  return std::nullopt;
}

std::optional<std::string> checkMessage(const unsigned char* message, std::size_t size,
                                        const Signature& signature, const PublicKey& key) {
  if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
    return std::string("التوقيع لا يطابق محتوى الحزمة");
  }
  return std::nullopt;
}

// Owns a descriptor and closes it on every return path of verifyFile.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::variant<PublicKey, std::string> parsePublicKey(std::string_view fileText) {
  initSodium();
  auto all = lines(fileText);
  // A key file is exactly two lines. The second decodes to 42 bytes, read below as two algorithm
  // bytes, an 8-byte key id and a 32-byte Ed25519 key.
  if (all.size() != 2 || !startsWith(all[0], kUntrusted)) {
    return std::string("ملف المفتاح العام ليس بصيغة minisign");
  }
  auto bytes = decode(all[1], 42);
  if (!bytes) return std::string("سطر المفتاح العام ليس 42 بايتاً بترميز base64");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::string("المفتاح العام ليس مفتاح Ed25519");
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::variant<PublicKey, std::string> parsePublicKeyBase64(std::string_view base64) {
  initSodium();
  if (base64.empty()) return std::string("المفتاح العام فارغ");
  if (base64.size() > 1024) return std::string("المفتاح العام أطول مما يكون");
  // Decoded output is never longer than the base64 input, so a buffer of the input's size is
  // enough. "\r\n" characters are skipped, so wrapped text is accepted.
  std::vector<std::uint8_t> file(base64.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(file.data(), file.size(), base64.data(), base64.size(), "\r\n", &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return std::string("المفتاح العام ليس نص base64 صالحاً");
  }
  return parsePublicKey(std::string_view(reinterpret_cast<const char*>(file.data()), length));
}

std::variant<Signature, std::string> parseSignature(std::string_view fileText) {
  initSodium();
  // The size cap runs before splitting, so an oversized file is refused without being scanned.
  if (fileText.size() > kMaxSignatureFileBytes) return std::string("ملف التوقيع أكبر مما يكون");
  auto all = lines(fileText);
  if (all.size() != 4 || !startsWith(all[0], kUntrusted) || !startsWith(all[2], kTrusted)) {
    return std::string("ملف التوقيع ناقص أو ليس بصيغة minisign");
  }
  // The signature line decodes to 74 bytes: two algorithm bytes, an 8-byte key id and a 64-byte
  // signature. "Ed" marks a signature over the raw data and "ED" one over its hash.
  auto sig = decode(all[1], 74);
  if (!sig) return std::string("سطر التوقيع ليس 74 بايتاً بترميز base64");
  auto global = decode(all[3], 64);
  if (!global) return std::string("سطر التوقيع الإجمالي ليس 64 بايتاً بترميز base64");
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return std::string("خوارزمية التوقيع غير معروفة");
  }
  std::memcpy(out.keyId.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trustedComment = std::string(all[2].substr(kTrusted.size()));
  std::memcpy(out.globalSignature.data(), global->data(), 64);
  return out;
}

std::optional<std::string> verifyBytes(std::string_view data, const Signature& signature,
                                       const PublicKey& key) {
  initSodium();
  // The key id is checked first, so a signature from a different key is reported as such rather
  // than as a content mismatch.
  if (auto problem = checkKeyId(signature, key)) return problem;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // A prehashed signature signs the 64-byte (crypto_generichash_BYTES_MAX) unkeyed BLAKE2b digest
  // of the data instead of the data.
  if (signature.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    if (auto problem = checkMessage(hash, sizeof hash, signature, key)) return problem;
  } else if (auto problem = checkMessage(bytes, data.size(), signature, key)) {
    return problem;
  }
  // The global signature is checked only after the message signature passes.
  return checkGlobal(signature, key);
}

std::optional<std::string> verifyTrustedComment(const Signature& signature, const PublicKey& key) {
  initSodium();
  if (auto problem = checkKeyId(signature, key)) return problem;
  return checkGlobal(signature, key);
}

// Splits on tabs and splits each piece at its first colon, so a value may itself contain colons:
// "timestamp:1\tfile:a:b\thashed" gives file "a:b" and no version. Other names and pieces without
// a colon are skipped.
std::variant<TrustedFields, std::string> readTrustedFields(std::string_view comment) {
  TrustedFields out;
  while (true) {
    const std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = field.substr(0, colon);
      std::optional<std::string>* slot = name == "file"      ? &out.file
                                         : name == "version" ? &out.version
                                                             : nullptr;
      // A second file or version field returns failure text at once, even if both values agree.
      if (slot) {
        if (*slot) {
          return "التعليق الموثوق يذكر «" + std::string(name) + "» أكثر من مرة";
        }
        *slot = std::string(field.substr(colon + 1));
      }
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return out;
}

std::optional<std::string> verifyFile(const std::filesystem::path& path, const Signature& signature,
                                      const PublicKey& key) {
  initSodium();
  if (auto problem = checkKeyId(signature, key)) return problem;
  // O_NOFOLLOW refuses a symbolic link as the last path component. The fstat on the same
  // descriptor makes sure the regular file that is checked is also the one that is read.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) return "تعذّر فتح الحزمة للتحقق: " + std::string(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::string("الحزمة ليست ملفاً عادياً");
  }
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // Streams the file through the hash in 1 MiB reads, so memory use does not grow with the file.
    // EINTR retries the read, and any other error stops with failure text.
    std::vector<unsigned char> buffer(1 << 20);
    while (true) {
      ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return "تعذّرت قراءة الحزمة للتحقق: " + std::string(std::strerror(errno));
      if (got == 0) break;
      crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    if (auto problem = checkMessage(hash, sizeof hash, signature, key)) return problem;
  } else {
    const auto size = static_cast<std::size_t>(info.st_size);
    const unsigned char* data = reinterpret_cast<const unsigned char*>("");
    void* mapped = MAP_FAILED;
    // mmap does not accept a zero length, so an empty file is checked against an empty, non-null
    // buffer without mapping.
    if (size > 0) {
      mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
      if (mapped == MAP_FAILED) {
        return "تعذّرت قراءة الحزمة للتحقق: " + std::string(std::strerror(errno));
      }
      ::madvise(mapped, size, MADV_SEQUENTIAL);
      data = static_cast<const unsigned char*>(mapped);
    }
    auto problem = checkMessage(data, size, signature, key);
    // The mapping is released before the result is returned, whether or not the signature matched.
    if (mapped != MAP_FAILED) ::munmap(mapped, size);
    if (problem) return problem;
  }
  return checkGlobal(signature, key);
}

}  // namespace qaymora::update
