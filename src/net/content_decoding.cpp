/*
 * Undoes gzip, deflate and Brotli content codings with zlib and the Brotli decoder, and never lets
 * a stage's output pass the caller's cap. decodeContent splits the header into tokens and runs one
 * decoding stage per token in reverse order, each stage feeding its output to the next. Each stage
 * reports whether its stream ended, hit the cap, ran out of input or failed. Running out of input
 * is accepted only when an earlier cut explains it; any other failure returns no body and a note.
 * Truncation carries forward from the wire through every stage.
 */
#include "net/content_decoding.hpp"

#include "common/error_text.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/text.hpp"

namespace qaymora::net {

namespace {

// The size of the scratch buffer each decoder writes into per call, and the least output space
// reserved.
constexpr std::size_t kChunk = 64 * 1024;

struct StageResult {
  std::string output;
  std::optional<std::string> error;  // the decoder's complaint
  bool ended = false;                // the coded stream reached its end
  bool capped = false;               // output stopped at the cap
  bool starved = false;              // the input ran out before the stream's end
};

// Appends decoded bytes, never past the cap. False once the cap is reached.
bool appendCapped(std::string& out, const unsigned char* data, std::size_t n, std::size_t cap,
                  bool& capped) {
  // The min keeps room at zero instead of letting it wrap when out is already longer than cap.
  // With cap 100, 90 bytes held and 20 produced, 10 are appended and capped is set.
  std::size_t room = cap - std::min(cap, out.size());
  if (n > room) {
    out.append(reinterpret_cast<const char*>(data), room);
    capped = true;
    return false;
  }
  out.append(reinterpret_cast<const char*>(data), n);
  return true;
}

// Room for the typical expansion of a page, so the output is not copied over and over as it
// grows; never more than the cap.
void reserveOutput(std::string& out, std::size_t inputSize, std::size_t cap) {
  // A 10 KB input, for example, reserves max(64 KB, 40 KB) = 64 KB, lowered to the cap when the
  // cap is smaller.
  out.reserve(std::min(cap, std::max(kChunk, inputSize * 4)));
}

// windowBits: 15 + 16 for gzip, 15 for zlib, -15 for raw deflate.
StageResult inflateStage(std::string_view input, int windowBits, std::size_t cap) {
  StageResult r;
  reserveOutput(r.output, input.size(), cap);
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) {
    r.error = "zlib could not start";
    return r;
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  std::vector<unsigned char> buf(kChunk);
  std::size_t offset = 0;
  while (true) {
    // avail_in is a 32-bit count, so a large input is fed in slices of at most 1 GiB, and offset
    // advances only by what inflate consumed.
    std::size_t take = std::min<std::size_t>(input.size() - offset, 1u << 30);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
    zs.avail_in = static_cast<uInt>(take);
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    offset += take - zs.avail_in;
    std::size_t produced = buf.size() - zs.avail_out;
    if (!appendCapped(r.output, buf.data(), produced, cap, r.capped)) return r;
    if (rc == Z_STREAM_END) {
      // gzip allows several members one after another.
      bool anotherMember = windowBits > 15 && input.size() - offset >= 2 &&
                           static_cast<unsigned char>(input[offset]) == 0x1f &&
                           static_cast<unsigned char>(input[offset + 1]) == 0x8b;
      // A new member needs the two gzip magic bytes right after the end of the last one. Without
      // them, any remaining bytes are ignored and the stream counts as ended; with them,
      // inflateReset starts the next member.
      if (!anotherMember) {
        r.ended = true;
        return r;
      }
      inflateReset(&zs);
      continue;
    }
    // All input is consumed and nothing came out, so the stream stopped short. starved lets
    // decodeContent keep the output when the wire was cut.
    if (rc == Z_BUF_ERROR && offset == input.size() && produced == 0) {
      r.error = "unexpected end of compressed stream";
      r.starved = true;
      return r;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      r.error = zs.msg ? std::string(zs.msg) : std::string(zError(rc));
      return r;
    }
  }
}

StageResult brotliStage(std::string_view input, std::size_t cap) {
  StageResult r;
  reserveOutput(r.output, input.size(), cap);
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) {
    r.error = "brotli could not start";
    return r;
  }
  std::vector<unsigned char> buf(kChunk);
  const auto* next_in = reinterpret_cast<const uint8_t*>(input.data());
  std::size_t avail_in = input.size();
  while (true) {
    uint8_t* next_out = buf.data();
    std::size_t avail_out = buf.size();
    BrotliDecoderResult rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                           &avail_out, &next_out, nullptr);
    if (!appendCapped(r.output, buf.data(), buf.size() - avail_out, cap, r.capped)) return r;
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        r.ended = true;
        return r;
      // The scratch buffer filled up; its bytes are already appended, so decoding resumes.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The decoder used up all its input without reaching the end of the stream.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        r.error = "unexpected end of compressed stream";
        r.starved = true;
        return r;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        r.error = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()));
        return r;
    }
  }
}

// One known coding undone; "deflate" is a zlib stream, or failing that a raw deflate stream.
StageResult undo(const std::string& token, std::string_view input, std::size_t cap) {
  if (token == "br") return brotliStage(input, cap);
  if (token == "deflate") {
    // The zlib result is kept when it succeeded or reached the cap; only a real failure leads to a
    // raw deflate try.
    StageResult zlib = inflateStage(input, 15, cap);
    if (!zlib.error || zlib.capped) return zlib;
    StageResult raw = inflateStage(input, -15, cap);
    // Raw wins when it succeeded, hit the cap, or only ran out of input where zlib hit a hard
    // error; otherwise zlib's error is the one reported.
    if (!raw.error || raw.capped || (raw.starved && !zlib.starved)) return raw;
    return zlib;
  }
  return inflateStage(input, 15 + 16, cap);  // gzip, x-gzip
}

Error unknownCodingNote(std::string_view token) {
  return Error(ErrorCode::UnknownContentEncoding,
               {{"token", std::string(token)}, {"accepted", std::string(kAcceptEncoding)}});
}

Error failedCodingNote(std::string_view token, std::string_view error) {
  return Error(ErrorCode::ContentDecodeFailed,
               {{"token", std::string(token)}, {"reason", std::string(error)}});
}

}  // namespace

DecodedBody decodeContent(std::string wire, std::string_view contentEncoding, std::size_t cap,
                          bool wireTruncated) {
  DecodedBody out;
  std::vector<std::string> tokens;
  std::size_t start = 0;
  // Using <= lets an empty header or a trailing comma produce an empty piece, which is dropped.
  // "gzip, br" yields the tokens gzip and br, and br is undone first.
  while (start <= contentEncoding.size()) {
    std::size_t comma = contentEncoding.find(',', start);
    std::string_view piece = contentEncoding.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string token = asciiLower(trim(piece));
    if (!token.empty()) tokens.push_back(std::move(token));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  bool cut = wireTruncated;
  std::string current = std::move(wire);
  if (current.empty()) tokens.clear();  // nothing was sent, so there is nothing to undo
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    const std::string& token = *it;
    if (token == "identity") continue;
    // An unknown coding stops all decoding: the body stays absent, and the note and its Arabic
    // text name the token.
    if (token != "br" && token != "gzip" && token != "x-gzip" && token != "deflate") {
      out.noteError = unknownCodingNote(token);
      out.note = errorText(*out.noteError, "ar");
      return out;
    }
    StageResult stage = undo(token, current, cap);
    // A stream that stops short only because we cut its input is kept as far as it went.
    if (stage.error && !stage.capped && !(cut && stage.starved)) {
      out.noteError = failedCodingNote(token, *stage.error);
      out.note = errorText(*out.noteError, "ar");
      return out;
    }
    // Once a stage hits the cap or stops before its end, the next stage's input is incomplete, so
    // that stage running out of input is tolerated.
    if (stage.capped || !stage.ended) cut = true;
    current = std::move(stage.output);
  }
  // This is reached when no coding was undone and the wire is longer than the cap.
  if (current.size() > cap) {
    current.resize(cap);
    cut = true;
  }
  out.body = std::move(current);
  out.truncated = cut;
  return out;
}

}  // namespace qaymora::net
