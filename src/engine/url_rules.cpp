#include "engine/url_rules.hpp"

#include <stdexcept>

#include "common/text.hpp"
#include "net/target_validation.hpp"

namespace qaymora::engine {
namespace {

// A letter, then letters, digits, "+", "." or "-", then "://".
bool startsWithSchemeAndSlashes(std::string_view text) {
  auto isAlpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (text.empty() || !isAlpha(text[0])) return false;
  std::size_t i = 1;
  while (i < text.size() && (isAlpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '.' || text[i] == '-')) {
    ++i;
  }
  // substr clamps at the end of the text, so "https" alone compares a shorter string and fails. In
  // "localhost:8080" the scan stops at ":" and finds ":80", so that text counts as schemeless and
  // gets prefixed.
  return text.substr(i, 3) == "://";
}

bool isHttpScheme(const url::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

std::string withoutLeadingWww(std::string host) {
  if (host.size() >= 4 && host.compare(0, 4, "www.") == 0) host.erase(0, 4);
  return host;
}

}  // namespace

std::optional<url::Url> normalizeToUrl(std::string_view text) {
  std::string input = trim(text);
  if (input.empty()) return std::nullopt;
  if (!startsWithSchemeAndSlashes(input)) input.insert(0, "https://");
  auto url = url::parse(input);
  if (!url || !isHttpScheme(*url)) return std::nullopt;
  if (!net::hostPassesDotRule(url->hostname())) return std::nullopt;
  return url;
}

bool typedWithScheme(std::string_view text) {
  return startsWithSchemeAndSlashes(trim(text));
}

std::optional<std::string> normalizeUrl(std::string_view text) {
  auto url = normalizeToUrl(text);
  if (!url) return std::nullopt;
  return url->href();
}

std::string auditedDomain(const std::optional<std::string>& finalUrl,
                          std::string_view requestedUrl) {
  std::string_view source = finalUrl ? std::string_view(*finalUrl) : requestedUrl;
  auto url = normalizeToUrl(source);
  if (!url) {
    throw std::logic_error("auditedDomain: \"" + std::string(source) + "\" does not normalise");
  }
  return withoutLeadingWww(trim(asciiLower(url->hostname())));
}

std::optional<std::string> hostKey(std::string_view urlText) {
  std::string text = trim(urlText);
  if (text.compare(0, 2, "//") == 0) text.insert(0, "https:");
  auto url = normalizeToUrl(text);
  if (!url) return std::nullopt;
  std::string key = withoutLeadingWww(asciiLower(url->hostname()));
  if (key.empty()) return std::nullopt;
  return key;
}

std::optional<std::string> urlKey(const url::Url& url) {
  if (!isHttpScheme(url)) return std::nullopt;
  std::string key = withoutLeadingWww(asciiLower(url.hostname()));
  if (key.empty()) return std::nullopt;
  if (!url.port().empty()) {
    key += ':';
    key += url.port();
  }
  std::string path = url.pathname();
  // Trailing slashes are stripped, so "/docs/" and "/docs" share one key, and "/" and "" both end
  // up as "/".
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  key += path.empty() ? "/" : path;
  // The query is appended exactly as it is, so "?a=1&b=2" and "?b=2&a=1" count as two different
  // pages.
  key += url.search();
  return key;
}

std::optional<std::string> urlKey(std::string_view absoluteUrl) {
  auto url = url::parse(absoluteUrl);
  if (!url) return std::nullopt;
  return urlKey(*url);
}

}  // namespace qaymora::engine
