#pragma once
// Undoing a response's Content-Encoding, under the same cap as the body itself: a few kilobytes
// of gzip or Brotli can expand to gigabytes, so decoding stops once its output reaches the cap.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace qaymora::net {

// What every request offers, and so the only codings undone.
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br";

struct DecodedBody {
  std::optional<std::string> body;  // absent when a coding could not be undone
  std::optional<std::string> note;  // why the body is absent
  std::optional<Error> noteError;   // the same as a code
  // The body is not the whole document: the wire bytes were cut at the cap, or a decoded stage
  // reached the cap.
  bool truncated = false;
};

// Undoes the codings of `contentEncoding` from the last to the first. `wire` is the body as read
// (possibly cut at the cap, as `wireTruncated` says). A stream that ends early because the wire
// was cut is kept as far as it decodes.
DecodedBody decodeContent(std::string wire, std::string_view contentEncoding, std::size_t cap,
                          bool wireTruncated);

}  // namespace qaymora::net
