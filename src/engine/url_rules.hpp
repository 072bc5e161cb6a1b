#pragma once
// How the audit reads a typed URL and names what it audits: normalisation of the typed text,
// the audited domain, and the two identities of the crawl (the host key that decides which
// links are internal, and the URL key that de-duplicates pages).
#include <optional>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace qaymora::engine {

// The typed text as the audit's URL: trimmed; "https://" put in front unless the text starts
// with a scheme and "://"; parsed; http or https only; a host with a dot unless it is
// localhost, 127.0.0.1 or [::1]. Returns the canonical serialisation, or nullopt.
std::optional<std::string> normalizeUrl(std::string_view text);
// Whether the typed text names its scheme ("https://" is put in front of it otherwise).
bool typedWithScheme(std::string_view text);
// The same, as the parsed URL.
std::optional<url::Url> normalizeToUrl(std::string_view text);

// The domain an audit is filed under: the host of the final URL (else the requested one),
// lower case, without one leading "www.". Throws std::logic_error when that URL does not
// normalise: callers only pass URLs that already did.
std::string auditedDomain(const std::optional<std::string>& finalUrl,
                          std::string_view requestedUrl);

// The host of the normalised URL without one leading "www."; a reference starting with "//" is
// read as https. nullopt when the text does not normalise or nothing is left of the host.
std::optional<std::string> hostKey(std::string_view urlText);

// A page's identity in the crawl: host key, ":port" when the URL names one, the path without
// trailing "/" ("/" when nothing is left) and the query with its "?" (an empty query adds
// nothing). Scheme and fragment are left out, so the http and https forms are one page.
// nullopt unless the text is an absolute http(s) URL with a host.
std::optional<std::string> urlKey(std::string_view absoluteUrl);
std::optional<std::string> urlKey(const url::Url& url);

}  // namespace qaymora::engine
