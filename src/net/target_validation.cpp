/*
 * Turns typed text into an accepted http(s) URL or a refusal message. Both public gates trim the
 * text, parse it with `url::parse` and apply `httpWithHost`. The probe gate also supplies a
 * missing scheme and applies the dot rule. Messages are templates whose "{name}" marks `fill`
 * replaces.
 */
#include "net/target_validation.hpp"

#include <initializer_list>
#include <utility>

#include "common/text.hpp"

namespace qaymora::net {
namespace {

constexpr std::string_view kEmptyText = "الرابط فارغ";
constexpr std::string_view kInvalidUrl = "رابط غير صالح: {parser error}";
constexpr std::string_view kUnsupportedScheme =
    "مخطط غير مدعوم «{scheme}» — المدعوم http و https فقط";
constexpr std::string_view kNoHost = "الرابط بلا اسم نطاق";
constexpr std::string_view kNoDot =
    "اسمُ نطاقٍ بلا نقطة «{host}» — ولا يُستثنى إلا أسماءُ الجهاز المحلّية (localhost أو 127.0.0.1 أو "
    "[::1])";
constexpr std::string_view kInvalidRoot = "رابط غير صالح «{text}»: {parser error}";

TargetValidation refuse(std::string message) {
  TargetValidation result;
  result.failure = std::move(message);
  return result;
}

// The message with its "{name}" marks replaced by their values; inserted values are never
// searched for marks themselves.
std::string fill(std::string_view message,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // Scans left to right, and at each position the first listed name that matches is replaced. The
  // scan resumes after the mark in the template, so a parser error that itself contains "{text}"
  // is copied as is.
  std::string out;
  for (std::size_t i = 0; i < message.size();) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      if (message.substr(i, name.size()) == name) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += message[i++];
  }
  return out;
}

// "scheme://" at the start, where the scheme is any run of ASCII letters, digits, "+", "-" and
// "." (not necessarily starting with a letter: such a text then fails to parse, as it should).
bool namesScheme(std::string_view text) {
  std::size_t sep = text.find("://");
  // A separator at position 0 means an empty scheme, which counts as naming none.
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char ch : text.substr(0, sep)) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '+' || ch == '-' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

// The checks both gates share once the text has parsed.
std::optional<std::string> httpWithHost(const url::Url& url) {
  if (url.scheme() != "http" && url.scheme() != "https") {
    return fill(kUnsupportedScheme, {{"{scheme}", url.scheme()}});
  }
  if (url.hostname().empty()) return std::string(kNoHost);
  return std::nullopt;
}

}  // namespace

bool hostPassesDotRule(std::string_view host) {
  // Example: "intranet" fails, while "intranet.local" and "[::1]" pass.
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" ||
         host.find('.') != std::string_view::npos;
}

TargetValidation validateProbeTarget(std::string_view text) {
  std::string target = trim(text);
  if (target.empty()) return refuse(std::string(kEmptyText));
  if (!namesScheme(target)) target.insert(0, "https://");
  std::string parserError;
  auto url = url::parse(target, nullptr, &parserError);
  if (!url) return refuse(fill(kInvalidUrl, {{"{parser error}", parserError}}));
  if (auto refusal = httpWithHost(*url)) return refuse(std::move(*refusal));
  if (!hostPassesDotRule(url->hostname())) {
    return refuse(fill(kNoDot, {{"{host}", url->hostname()}}));
  }
  TargetValidation result;
  result.url = std::move(url);
  return result;
}

TargetValidation validateSessionRoot(std::string_view text) {
  std::string root = trim(text);
  std::string parserError;
  // No scheme is inserted here, unlike the probe gate, so the text must parse as an absolute URL
  // on its own.
  auto url = url::parse(root, nullptr, &parserError);
  // The refusal quotes the trimmed text alongside the parser's error.
  if (!url) return refuse(fill(kInvalidRoot, {{"{text}", root}, {"{parser error}", parserError}}));
  if (auto refusal = httpWithHost(*url)) return refuse(std::move(*refusal));
  TargetValidation result;
  result.url = std::move(url);
  return result;
}

}  // namespace qaymora::net
