#pragma once
// Reading an HTML document's bytes as a browser does: a byte order mark, then the charset of the
// Content-Type header, then a <meta> declaration found by the prescan of the first 1,024 bytes,
// then, for undeclared bytes that are not UTF-8, ICU's charset detector, else UTF-8. Labels and
// names are those of the web's encoding registry (so "iso-8859-1" means windows-1252); the bytes
// are converted by ICU. The result is always UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/probe_record.hpp"

namespace qaymora::net {

inline constexpr std::size_t kPrescanBytes = 1024;

// The encoding a label names ("latin1" → "windows-1252", "x-sjis" → "Shift_JIS"), by its
// canonical name; none for an unknown label. Surrounding ASCII white space and case are ignored.
std::optional<std::string_view> encodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value (unquoted), or none.
std::optional<std::string> charsetParameter(std::string_view contentType);

// The prescan of the document's first 1,024 bytes for <meta charset> or
// <meta http-equiv="Content-Type" content="…charset=…">: the encoding it declares, or none.
std::optional<std::string_view> prescanForMeta(std::string_view bytes);

struct DecodedDocument {
  std::string text;  // UTF-8, without the byte order mark
  records::EncodingFacts facts;
};

// Decodes a document's bytes; `contentType` is the response's first Content-Type value.
DecodedDocument decodeDocument(std::string_view bytes,
                               const std::optional<std::string>& contentType);

}  // namespace qaymora::net
