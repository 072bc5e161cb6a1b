// minisign files made here with libsodium itself: both signature forms, the global signature,
// another key, tampering and malformed files.
#include <gtest/gtest.h>
#include <sodium.h>

#include "common/maker_endpoints.hpp"
#include "support/temp_dir.hpp"
#include "update/minisign.hpp"

namespace qaymora::update {
namespace {

// Original base64 with padding; sodium_base64_encoded_len counts a trailing NUL, so the string is
// sized with it and then shortened by one.
std::string toBase64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Builds minisign files from a fresh Ed25519 key pair; keyId is the eight-byte id written into the
// key and every signature, and tests overwrite it to make ids match or differ.
struct TestSigner {
  unsigned char pk[32], sk[64];
  std::string keyId = "ABCDEFGH";
  // sodium_init must not answer a negative value before crypto_sign_keypair can be used.
  TestSigner() {
    EXPECT_EQ(sodium_init() < 0, false);
    crypto_sign_keypair(pk, sk);
  }
  // The key line is base64 of "Ed", the eight id bytes and the 32 public-key bytes: 42 bytes, 56
  // characters.
  std::string publicKeyFile() const {
    return "untrusted comment: minisign public key test\n" +
           toBase64("Ed" + keyId + std::string(reinterpret_cast<const char*>(pk), 32)) + "\n";
  }
  // A 64-byte Ed25519 signature of message alone, without the message attached.
  std::string detached(const std::string& message) const {
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk);
    return std::string(reinterpret_cast<const char*>(sig), 64);
  }
  // The line carries "ED" when the data was first hashed to 64 bytes with BLAKE2b and "Ed" when
  // the data itself was signed; the global signature covers the 64 signature bytes followed by the
  // trusted comment.
  std::string sign(const std::string& data, bool prehashed,
                   const std::string& comment = "timestamp:1 file:q.deb") const {
    std::string message = data;
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      message.assign(reinterpret_cast<const char*>(hash), 64);
    }
    std::string sig = detached(message);
    std::string global = detached(sig + comment);
    return "untrusted comment: signature from test key\n" +
           toBase64(std::string(prehashed ? "ED" : "Ed") + keyId + sig) +
           "\ntrusted comment: " + comment + "\n" + toBase64(global) + "\n";
  }
};

// Parses the signer's public key file and fails the test if it is refused.
PublicKey keyOf(const TestSigner& s) {
  auto k = parsePublicKey(s.publicKeyFile());
  EXPECT_TRUE(std::holds_alternative<PublicKey>(k));
  return std::get<PublicKey>(k);
}

// The parser's message is only read when the check fails; an empty Signature then comes back, so
// later checks fail instead of throwing.
Signature signatureOf(const std::string& file) {
  auto parsed = parseSignature(file);
  EXPECT_TRUE(std::holds_alternative<Signature>(parsed)) << std::get<std::string>(parsed);
  return std::holds_alternative<Signature>(parsed) ? std::get<Signature>(parsed) : Signature{};
}

TEST(Minisign, BothFormsVerifyInMemoryAndFromAFile) {
  TestSigner signer;
  const PublicKey key = keyOf(signer);
  test::TempDir dir;
  // 300000 bytes of a pattern repeating every 251 bytes, written to a file so verifyFile reads
  // what verifyBytes gets in memory.
  std::string data(300'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 31 % 251);
  test::writeFile(dir / "pkg.deb", data);
  // Each form must parse to the right prehashed flag and trusted comment, then verify both from
  // memory and from the written file.
  for (bool prehashed : {false, true}) {
    Signature sig = signatureOf(signer.sign(data, prehashed));
    EXPECT_EQ(sig.prehashed, prehashed);
    EXPECT_EQ(sig.trustedComment, "timestamp:1 file:q.deb");
    EXPECT_EQ(verifyBytes(data, sig, key), std::nullopt);
    EXPECT_EQ(verifyFile(dir / "pkg.deb", sig, key), std::nullopt);
    std::string tampered = data;
    // Flipping one bit or appending one byte both fail with the same content mismatch message.
    tampered[123'456] ^= 1;
    EXPECT_EQ(verifyBytes(tampered, sig, key), "التوقيع لا يطابق محتوى الحزمة");
    EXPECT_EQ(verifyBytes(data + "x", sig, key), "التوقيع لا يطابق محتوى الحزمة");
  }
  // An empty file has a signature too.
  test::writeFile(dir / "empty.deb", "");
  // Zero bytes still sign and verify from a file.
  EXPECT_EQ(verifyFile(dir / "empty.deb", signatureOf(signer.sign("", false)), key), std::nullopt);
}

TEST(Minisign, TheGlobalSignatureGuardsTheTrustedComment) {
  TestSigner signer;
  std::string file = signer.sign("payload", true, "file:q.deb version:1.5.0");
  std::string altered = file;
  // Changing the version inside the trusted comment leaves the package signature valid, so only
  // the global signature catches it.
  altered.replace(altered.find("1.5.0"), 5, "9.9.9");
  EXPECT_EQ(verifyBytes("payload", signatureOf(altered), keyOf(signer)),
            "التعليق الموثوق لا يطابق توقيعه الإجمالي");
  // The comment alone, before any package is at hand.
  EXPECT_EQ(verifyTrustedComment(signatureOf(file), keyOf(signer)), std::nullopt);
  EXPECT_EQ(verifyTrustedComment(signatureOf(altered), keyOf(signer)),
            "التعليق الموثوق لا يطابق توقيعه الإجمالي");
  TestSigner other;
  other.keyId = "ZZZZZZZZ";
  // A key id that differs from the key's is reported with its own message, not as a content
  // mismatch.
  EXPECT_EQ(verifyTrustedComment(signatureOf(other.sign("payload", true)), keyOf(signer)),
            "التوقيع صادرٌ عن مفتاحٍ آخر غير مفتاح التطبيق");
}

TEST(Minisign, TrustedCommentFields) {
  struct Case {
    const char* comment;
    std::optional<std::string> file, version;
    bool refused;
  };
  // Fields are tab-separated name:value pairs whose value runs to the end of the field, so a space
  // does not split fields; names are case-sensitive, text without known fields yields none, and a
  // repeated file or version refuses the comment.
  const Case cases[] = {
      {"timestamp:1790000000\tfile:pkg.deb\thashed", "pkg.deb", std::nullopt, false},
      {"timestamp:1\tfile:pkg.deb\tversion:1.5.0", "pkg.deb", "1.5.0", false},
      {"version:2.0.0-rc.1\tfile:a b.deb", "a b.deb", "2.0.0-rc.1", false},
      {"file:x:y.deb", "x:y.deb", std::nullopt, false},  // the first colon ends the name
      {"file:pkg.deb version:1.5.0", "pkg.deb version:1.5.0", std::nullopt, false},  // one field
      {"qaymora 1.5.0", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
      {"FILE:pkg.deb\tVersion:1.5.0", std::nullopt, std::nullopt, false},  // names are exact
      {"file:a.deb\tfile:b.deb", std::nullopt, std::nullopt, true},
      {"version:1.5.0\tversion:9.9.9", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto read = readTrustedFields(c.comment);
    ASSERT_EQ(std::holds_alternative<std::string>(read), c.refused) << c.comment;
    if (c.refused) continue;
    EXPECT_EQ(std::get<TrustedFields>(read).file, c.file) << c.comment;
    EXPECT_EQ(std::get<TrustedFields>(read).version, c.version) << c.comment;
  }
}

TEST(Minisign, AnotherKeyIsRefused) {
  TestSigner signer, other;
  // With the same id, the other key's signature reaches the signature check and fails there as a
  // content mismatch.
  other.keyId = signer.keyId;  // same id, other key: the signature itself fails
  EXPECT_EQ(verifyBytes("payload", signatureOf(other.sign("payload", true)), keyOf(signer)),
            "التوقيع لا يطابق محتوى الحزمة");
  TestSigner third;
  third.keyId = "ZZZZZZZZ";
  EXPECT_EQ(verifyBytes("payload", signatureOf(third.sign("payload", false)), keyOf(signer)),
            "التوقيع صادرٌ عن مفتاحٍ آخر غير مفتاح التطبيق");
}

TEST(Minisign, MalformedFilesAreRefused) {
  TestSigner signer;
  const std::string good = signer.sign("payload", true);
  // Each text must be refused: empty, cut in half, without the global signature line, with an
  // added fifth line, with lines too short to hold an id and signature, and one byte over
  // kMaxSignatureFileBytes.
  std::vector<std::string> bad = {
      "",
      good.substr(0, good.size() / 2),                    // truncated
      good.substr(0, good.rfind('\n', good.size() - 2)),  // global signature line missing
      good + "extra line\n",
      "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
      std::string(kMaxSignatureFileBytes + 1, 'a'),
  };
  std::string wrongAlgorithm = good;
  // Replacing the first two base64 characters of the signature line changes its decoded algorithm
  // bytes.
  wrongAlgorithm.replace(wrongAlgorithm.find('\n') + 1, 2, "RX");
  bad.push_back(wrongAlgorithm);
  std::string noTrusted = good;
  noTrusted.replace(noTrusted.find("trusted comment: "), 7, "trustes");
  bad.push_back(noTrusted);
  for (const auto& text : bad) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parseSignature(text))) << text;
  }
}

TEST(Minisign, PublicKeyForms) {
  TestSigner signer;
  const std::string file = signer.publicKeyFile();
  // The base64 form wraps the whole key file, comment line included; with original padding its
  // length is a multiple of four.
  auto viaBase64 = parsePublicKeyBase64(toBase64(file));
  ASSERT_TRUE(std::holds_alternative<PublicKey>(viaBase64));
  EXPECT_EQ(std::get<PublicKey>(viaBase64).key, keyOf(signer).key);
  EXPECT_EQ(toBase64(file).size() % 4, 0u);
  // Refused: empty, not base64, a file without a key line, a key line of four characters, too
  // short for an id and key, an extra line, and a key with another algorithm prefix.
  for (const std::string& bad :
       {std::string(""), std::string("!!!"), toBase64("untrusted comment: x\n"),
        toBase64("untrusted comment: x\nRWQ=\n"), toBase64(file + "more\n"),
        toBase64("untrusted comment: x\n" + toBase64("Xd12345678" + std::string(32, 'k')) +
                 "\n")}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parsePublicKeyBase64(bad))) << bad;
  }
}

TEST(Minisign, TheBuiltInKeyIsAPublicKey) {
  // The key built into the program must be 152 characters and parse like any other base64 key.
  const std::string& built = endpoints::buildSettings().updatePublicKey;
  EXPECT_EQ(built.size(), 152u);
  EXPECT_TRUE(std::holds_alternative<PublicKey>(parsePublicKeyBase64(built)));
}

}  // namespace
}  // namespace qaymora::update
