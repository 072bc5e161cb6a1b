/*
 * Fetches one sitemap per session and lists its entries. `chooseSitemapUrl` picks the URL, and
 * `readSitemap` fetches it through the gateway under a 2 MiB cap and sorts the answer into facts.
 * `extractLocs` scans the body text for <loc> elements without an XML parser.
 */
#include "net/sitemap.hpp"

#include "common/text.hpp"
#include "net/robots.hpp"

namespace qaymora::net {

namespace {

// Rewrites `text` only when `from` occurs at least once; `at` staying at 0 means there was no
// match, so the string is left untouched. `from` must be non-empty, since each match advances `at`
// by its length.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos;) {
    out.append(text, at, found - at);
    out.append(to);
    at = found + from.size();
  }
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

}  // namespace

std::vector<std::string> extractLocs(std::string_view text) {
  constexpr std::string_view kOpen = "<loc>", kClose = "</loc>";
  std::vector<std::string> out;
  std::size_t position = 0;
  // Tag search is case-sensitive, and an opening tag with no closing tag ends the scan. An entry
  // that trims to empty still moves `position` past its close. Example: "<loc> a&amp;b </loc>"
  // gives "a&b".
  while (out.size() < kMaxSitemapLocs) {
    std::size_t open = text.find(kOpen, position);
    if (open == std::string_view::npos) break;
    std::size_t inner = open + kOpen.size();
    std::size_t close = text.find(kClose, inner);
    if (close == std::string_view::npos) break;
    std::string entry = trim(text.substr(inner, close - inner));
    replaceAll(entry, "&amp;", "&");
    replaceAll(entry, "&#38;", "&");
    if (!entry.empty()) out.push_back(std::move(entry));
    position = close + kClose.size();
  }
  return out;
}

std::optional<url::Url> chooseSitemapUrl(const std::vector<std::string>& declared,
                                         const url::Url& root) {
  if (!declared.empty()) {
    // Only the first declared sitemap is tried. If it parses neither alone nor against the root,
    // the "/sitemap.xml" fallback below is used instead.
    if (auto absolute = url::parse(declared.front())) return absolute;
    if (auto relative = url::parse(declared.front(), &root)) return relative;
  }
  return wellKnownUrl(root, "/sitemap.xml");
}

SitemapRead readSitemap(Gateway& gateway, const url::Url& root,
                        const std::vector<std::string>& declared, const FetchOptions& base) {
  constexpr std::string_view kLabel = "الخريطة";
  SitemapRead read;
  records::SitemapFacts& facts = read.facts;
  auto target = chooseSitemapUrl(declared, root);
  if (!target) {
    facts.note = "تعذّر بناء رابط للخريطة من الجذر";
    return read;
  }
  const std::string url = target->href();
  facts.url = url;

  FetchOptions options = base;
  options.method = FetchMethod::Get;
  options.bodyCap = kSitemapBodyCap;
  FetchOutcome outcome = gateway.fetch(*target, options);
  read.requestsSent = outcome.requestsSent;
  // Status and truncation are kept before the refusal check, so they are recorded whenever any
  // response exists.
  if (outcome.response) {
    facts.status = outcome.response->status;
    facts.truncated = outcome.response->truncated;
  }

  if (outcome.refusal) {
    facts.note = "لم نجلب الخريطة: " + outcome.refusal->reason;
    return read;
  }
  if (!outcome.response) {
    facts.note = "لم تصل استجابة عن الخريطة على " + url + " — فلم نسأل سؤالاً يُجاب";
    return read;
  }
  const FetchResponse& response = *outcome.response;
  const std::string status = std::to_string(response.status);
  // Truncation is judged first, so an oversized 404 still gets the size note and is not marked
  // answered.
  if (response.truncated) {
    facts.note = unreadSizeNote(kLabel, kSitemapBodyCap);
  } else if (response.status >= 400 && response.status <= 499) {
    facts.answered = true;
    facts.note =
        "الخريطة على " + url + " أعادت الحالة " + status + " — لا خريطة منشورة في هذا الموضع";
  } else if (response.status < 200 || response.status > 299) {
    facts.note = "الخريطة على " + url + " أعادت الحالة " + status +
                 " فلم نقرأها، وتحفّظنا عن الحكم جهلاً لا غياباً";
  } else if (!response.body) {
    facts.note = unreadNote(kLabel, response.decodeNote.value_or("المتن لم يصل"));
  } else {
    facts.answered = true;
    facts.locUrls = extractLocs(bodyText(*response.body));
    // The count is of the kept entries, so it never exceeds kMaxSitemapLocs even when the file
    // lists more.
    facts.locCount = static_cast<std::int64_t>(facts.locUrls.size());
    facts.found = !facts.locUrls.empty();
    for (std::size_t i = 0; i < facts.locUrls.size() && i < kLocSamples; ++i) {
      facts.locSamples.push_back(facts.locUrls[i]);
    }
    if (!facts.found) {
      facts.note = "الخريطة وصلت بلا عنصر <loc> واحد — ملفّ فارغ أو صيغة لم نقرأها";
    }
  }
  return read;
}

}  // namespace qaymora::net
