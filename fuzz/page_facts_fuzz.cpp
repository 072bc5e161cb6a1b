// Fuzzes the page facts with arbitrary bytes as a page's body and an arbitrary page URL. The data
// is "page URL NUL body", or "page URL NUL content type NUL body" (no NUL: the body only). The body
// is read into text as the probe reads it (byte order mark, charset, meta prescan, detection).
// Besides crashes, hangs and sanitizer reports, it checks that extraction never raises and that the
// record keeps its own limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "net/document_encoding.hpp"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "page facts fuzz: %s\n", what);
  std::abort();
}

template <typename List>
void requireSample(const List& list, std::size_t limit, const char* what) {
  require(list.size() <= limit, what);
  for (const auto& entry : list)
    require(!entry.empty() && qaymora::trim(entry) == entry, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qaymora::engine;
  static const std::vector<std::string> indicators = soft404Indicators();
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  PageFactsOptions options;
  options.currentYear = 2025;
  options.soft404Indicators = indicators;
  std::string_view body = all;
  std::optional<std::string> contentType;
  if (nul != std::string_view::npos) {
    options.pageUrl = std::string(all.substr(0, nul));
    body = all.substr(nul + 1);
    std::size_t second = body.find('\0');
    if (second != std::string_view::npos) {
      contentType = std::string(body.substr(0, second));
      body = body.substr(second + 1);
    }
  }
  qaymora::net::DecodedDocument decoded;
  try {
    decoded = qaymora::net::decodeDocument(body, contentType);
  } catch (...) {
    require(false, "decoding raised");
  }
  require(qaymora::isValidUtf8(decoded.text), "decoded text is not UTF-8");
  require(!decoded.facts.name.empty() && !decoded.facts.source.empty(), "no encoding named");
  const std::string& html = decoded.text;

  DomFacts facts;
  try {
    facts = extractPageFacts(html, options);
  } catch (...) {
    require(false, "extraction raised");
  }
  std::string json = qaymora::dumpJson(toJson(facts));
  require(!json.empty(), "empty record");
  require(qaymora::isValidUtf8(json), "record is not UTF-8");

  if (!facts.ok) {
    require(facts.parseError && facts.parseError->complete(), "no reason for a failed parse");
    return 0;
  }
  require(facts.analyzedBytes == static_cast<std::int64_t>(html.size()), "analyzed bytes");
  requireSample(facts.images.withoutAltSamples, kSampleLimit, "image samples");
  requireSample(facts.images.withoutDimensionsSamples, kSampleLimit, "dimension samples");
  requireSample(facts.structure.unlabeledInputSamples, kSampleLimit, "field samples");
  requireSample(facts.scripts.externalSamples, kSampleLimit, "script samples");
  requireSample(facts.mixed.insecureSamples, kSampleLimit, "mixed samples");
  requireSample(facts.compliance.legalLinkSamples, kSampleLimit, "legal samples");
  requireSample(facts.links.internalSamples, kSampleLimit, "internal samples");
  requireSample(facts.links.internalHrefs, kInternalHrefLimit, "internal hrefs");
  require(*facts.structure.labeledInputCount <= *facts.structure.inputCount, "labelled fields");
  require(*facts.structure.buttonWithoutAccessibleName <= *facts.structure.buttonCount, "buttons");
  require(*facts.images.withoutAlt + *facts.images.withEmptyAlt <= *facts.images.total, "alts");
  require(*facts.structure.tableWithHeaderOrCaption <= *facts.structure.tableCount, "tables");
  if (facts.links.total) {
    const auto& k = facts.links.byKind;
    require(k.internal + k.external + k.fragment + k.mailto + k.tel + k.javascript + k.empty ==
                *facts.links.total,
            "link kinds");
  }
  if (facts.text.wordCount) {
    require(*facts.text.arabicWordCount <= *facts.text.wordCount, "arabic words");
    require(*facts.text.latinWordCount <= *facts.text.wordCount, "latin words");
    require(*facts.text.longestSentenceWords <= *facts.text.wordCount + 1, "longest sentence");
  }
  (void)parseViewport(facts.head.viewportContent);
  (void)headingSkips(facts.structure.headingSequence);
  return 0;
}
