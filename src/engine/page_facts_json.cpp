// The JSON sides of the page facts: reading JSON-LD blocks and writing the record.
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "engine/page_jsonld.hpp"

namespace qaymora::engine {

namespace jsonld {

namespace {

// Walks the block as it streams by, so a deep or large block costs no tree: a value is walked
// when it is the top value, an element of a walked array or the @graph of a walked object; a
// walked object contributes its @type, then what its @graph contributed. A repeated member
// counts once, its last occurrence winning, as a JSON reader keeps it.
class TypeCollector : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Contributions of the top-level value land here; collectTypes copies them out only after the
  // whole parse has succeeded.
  std::vector<std::string> result;

  // Scalars contribute nothing; when one is the value of a walked object's @type or @graph, that
  // member stays empty, so a non-string @type such as 5 yields no type.
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  // Strings count only under @type: as the whole @type value one replaces the object's types, as
  // an element of a @type array it is appended; a string @graph or a string element of a walked
  // array adds nothing.
  bool string(string_t& value) override {
    switch (context()) {
      case Context::TypeValue:
        parent().types.clear();
        addTrimmed(parent().types, value);
        break;
      case Context::TypeElement:
        addTrimmed(parent().items, value);
        break;
      case Context::GraphValue:
        parent().graph.clear();
        break;
      default:
        break;
    }
    return true;
  }

  // An object is walked only at the top, as an element of a walked array, or as a @graph value; an
  // object under @type or inside a @type array is not walked, so nothing within it is collected.
  bool start_object(std::size_t) override {
    Context c = context();
    if (c == Context::TypeValue) parent().types.clear();
    if (c == Context::GraphValue) parent().graph.clear();
    frames_.emplace_back(Kind::Object, c == Context::Walked || c == Context::GraphValue);
    return true;
  }

  // Each key resets the member, so only the value right after @type or @graph gets that context,
  // and keys of unwalked objects are ignored; clearing at the key makes a repeated key win with
  // its last value, e.g. {"@type":"A","@type":"B"} gives only B.
  bool key(string_t& name) override {
    Frame& f = frames_.back();
    f.member = Member::Other;
    if (!f.walked) return true;
    if (name == "@type") {
      f.member = Member::Type;
      f.types.clear();
    } else if (name == "@graph") {
      f.member = Member::Graph;
      f.graph.clear();
    }
    return true;
  }

  // The finished object's contribution is its @type strings followed by what its @graph delivered,
  // handed to its holder.
  bool end_object() override {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (!done.walked) return true;
    std::vector<std::string> out = std::move(done.types);
    out.insert(out.end(), done.graph.begin(), done.graph.end());
    deliver(std::move(out));
    return true;
  }

  // An array as a @type value is marked typeArray and is not itself walked; an array nested inside
  // a @type array is neither, so its strings are lost.
  bool start_array(std::size_t) override {
    Context c = context();
    Frame f(Kind::Array, c == Context::Walked || c == Context::GraphValue);
    f.typeArray = c == Context::TypeValue;
    if (c == Context::TypeValue) parent().types.clear();
    if (c == Context::GraphValue) parent().graph.clear();
    frames_.push_back(std::move(f));
    return true;
  }

  // After the pop, parent() is the object owning the @type, whose types become the array's trimmed
  // strings; a walked array instead passes on what its elements delivered, in order.
  bool end_array() override {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (done.typeArray) {
      parent().types = std::move(done.items);
    } else if (done.walked) {
      deliver(std::move(done.items));
    }
    return true;
  }

  // Returning false ends the parse with sax_parse returning false, so collectTypes reports the
  // text as not JSON.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Object, Array };
  enum class Member { Other, Type, Graph };
  // Context of the value about to start: walked, the value of a walked object's @type, an element
  // of a @type array, the value of a walked object's @graph, or ignored.
  enum class Context { Walked, TypeValue, TypeElement, GraphValue, Ignored };

  // One frame per open object or array; member records which key the next value of an object
  // belongs to.
  struct Frame {
    Frame(Kind k, bool w) : kind(k), walked(w) {}
    Kind kind;
    bool walked;
    bool typeArray = false;
    Member member = Member::Other;
    std::vector<std::string> types;  // objects: their @type strings
    std::vector<std::string> graph;  // objects: what their @graph contributed
    std::vector<std::string> items;  // arrays: what their elements contributed
  };

  // Called only while a container is open: before a push it is the holder of the new value, after
  // a pop the holder of the value just closed.
  Frame& parent() { return frames_.back(); }

  // Where the value now starting sits.
  Context context() const {
    // The top value is walked; an array hands its own walked state to its elements unless it is a
    // @type array; in a walked object only @type and @graph values matter.
    if (frames_.empty()) return Context::Walked;
    const Frame& p = frames_.back();
    if (p.kind == Kind::Array) {
      if (p.typeArray) return Context::TypeElement;
      return p.walked ? Context::Walked : Context::Ignored;
    }
    if (!p.walked) return Context::Ignored;
    if (p.member == Member::Type) return Context::TypeValue;
    if (p.member == Member::Graph) return Context::GraphValue;
    return Context::Ignored;
  }

  bool scalar() {
    if (context() == Context::TypeValue) parent().types.clear();
    if (context() == Context::GraphValue) parent().graph.clear();
    return true;
  }

  // Strings that trim to nothing are dropped, so "  " under @type adds no type.
  static void addTrimmed(std::vector<std::string>& list, const std::string& value) {
    std::string t = trim(value);
    if (!t.empty()) list.push_back(std::move(t));
  }

  // Hands a walked value's contribution to whatever holds it.
  void deliver(std::vector<std::string> values) {
    // No open frame means the value was the top one; otherwise an array holder collects into items
    // and an object holder, reached only through @graph, into graph.
    if (frames_.empty()) {
      result.insert(result.end(), values.begin(), values.end());
      return;
    }
    Frame& p = frames_.back();
    auto& target = p.kind == Kind::Array ? p.items : p.graph;
    target.insert(target.end(), values.begin(), values.end());
  }

  // Stack of open containers, innermost at the back.
  std::vector<Frame> frames_;
};

}  // namespace

// Example: {"@type":"WebPage","@graph":[{"@type":["Org"," "]},{"name":"x"}]} gives WebPage then
// Org: the inner @type array keeps Org and drops the blank, the first graph object delivers [Org],
// the second nothing, the graph array hands [Org] to the top object, which delivers [WebPage,
// Org].
bool collectTypes(std::string_view json, std::vector<std::string>& types) {
  TypeCollector collector;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(json, &collector);
  } catch (const std::exception&) {
    ok = false;
  }
  // types is touched only on success, so a failed block leaves it as it was.
  if (!ok) return false;
  types.insert(types.end(), collector.result.begin(), collector.result.end());
  return true;
}

}  // namespace jsonld

namespace {

// Each of these three writes an absent value as JSON null, so the key is still present.
Json count(const Count& c) {
  return c ? Json(*c) : Json(nullptr);
}
Json flag(const Flag& f) {
  return f ? Json(*f) : Json(nullptr);
}
Json text(const Text& t) {
  return t ? Json(*t) : Json(nullptr);
}
// An empty list becomes [], never null.
Json list(const TextList& l) {
  Json out = Json::array();
  for (const auto& s : l)
    out.push_back(s);
  return out;
}
// Each entry becomes a member; assigning through out[k] means a key that occurs again keeps its
// last value.
Json map(const OrderedTextMap& m) {
  Json out = Json::object();
  for (const auto& [k, v] : m)
    out[k] = v;
  return out;
}

}  // namespace

// Builds the record section by section; every key is written whether or not its value was found,
// absent values as null and lists as arrays, so readers can rely on one shape.
Json toJson(const DomFacts& d) {
  Json out = Json::object();
  out["ok"] = d.ok;
  // The parse error goes through its own toJson overload, or is null when there is none.
  out["parseError"] = d.parseError ? toJson(*d.parseError) : Json(nullptr);
  out["analyzedBytes"] = count(d.analyzedBytes);
  out["truncated"] = d.truncated;

  const HeadFacts& h = d.head;
  Json head = Json::object();
  head["title"] = text(h.title);
  head["titleLength"] = count(h.titleLength);
  head["titleTagCount"] = count(h.titleTagCount);
  head["metaDescription"] = text(h.metaDescription);
  head["metaDescriptionLength"] = count(h.metaDescriptionLength);
  head["metaRobots"] = text(h.metaRobots);
  head["canonicalHref"] = text(h.canonicalHref);
  head["canonicalCount"] = count(h.canonicalCount);
  head["lang"] = text(h.lang);
  head["dir"] = text(h.dir);
  head["viewportContent"] = text(h.viewportContent);
  out["head"] = std::move(head);

  Json social = Json::object();
  social["og"] = map(d.social.og);
  social["twitter"] = map(d.social.twitter);
  social["jsonLdTypes"] = list(d.social.jsonLdTypes);
  social["jsonLdParseErrors"] = count(d.social.jsonLdParseErrors);
  out["social"] = std::move(social);

  const StructureFacts& s = d.structure;
  Json structure = Json::object();
  // Heading counts and sequence go through the library's own conversion rather than the null-aware
  // helpers.
  structure["headingCounts"] = s.headingCounts;
  structure["headingSequence"] = s.headingSequence;
  structure["h1Texts"] = list(s.h1Texts);
  structure["iframeTotal"] = count(s.iframeTotal);
  structure["iframeWithTitle"] = count(s.iframeWithTitle);
  structure["tableCount"] = count(s.tableCount);
  structure["tableWithHeaderOrCaption"] = count(s.tableWithHeaderOrCaption);
  structure["inputCount"] = count(s.inputCount);
  structure["labeledInputCount"] = count(s.labeledInputCount);
  structure["unlabeledInputSamples"] = list(s.unlabeledInputSamples);
  structure["buttonCount"] = count(s.buttonCount);
  structure["buttonWithoutAccessibleName"] = count(s.buttonWithoutAccessibleName);
  out["structure"] = std::move(structure);

  const ImageFacts& i = d.images;
  Json images = Json::object();
  images["total"] = count(i.total);
  images["withoutAlt"] = count(i.withoutAlt);
  images["withoutAltSamples"] = list(i.withoutAltSamples);
  images["withEmptyAlt"] = count(i.withEmptyAlt);
  images["withDimensions"] = count(i.withDimensions);
  images["withoutDimensionsSamples"] = list(i.withoutDimensionsSamples);
  images["withLazyLoading"] = count(i.withLazyLoading);
  images["modernFormatCount"] = count(i.modernFormatCount);
  images["legacyFormatCount"] = count(i.legacyFormatCount);
  out["images"] = std::move(images);

  const StyleFacts& st = d.style;
  Json style = Json::object();
  style["coverage"] = st.coverage;
  style["renderBlocking"] = count(st.renderBlocking);
  style["renderBlockingSamples"] = list(st.renderBlockingSamples);
  style["mediaQueryCount"] = count(st.mediaQueryCount);
  style["flexDeclarationCount"] = count(st.flexDeclarationCount);
  style["gridDeclarationCount"] = count(st.gridDeclarationCount);
  // Responsive facts are optional as a group: without them the whole responsive member is null
  // rather than an object of nulls.
  if (st.responsive) {
    const ResponsiveFacts& r = *st.responsive;
    Json responsive = Json::object();
    responsive["hasMediaQuery"] = r.hasMediaQuery;
    responsive["hasContainerQuery"] = r.hasContainerQuery;
    responsive["mediaFeatures"] = list(r.mediaFeatures);
    responsive["hasFluidUnit"] = r.hasFluidUnit;
    responsive["hasFlexOrGrid"] = r.hasFlexOrGrid;
    responsive["hasSrcsetOrPicture"] = r.hasSrcsetOrPicture;
    responsive["hasViewportMeta"] = r.hasViewportMeta;
    responsive["viewportContent"] = text(r.viewportContent);
    responsive["cssCoverage"] = r.cssCoverage;
    responsive["verdict"] = r.verdict;
    style["responsive"] = std::move(responsive);
  } else {
    style["responsive"] = nullptr;
  }
  out["style"] = std::move(style);

  const LinkFacts& l = d.links;
  Json links = Json::object();
  links["total"] = count(l.total);
  links["byKind"] = Json{{"internal", l.byKind.internal}, {"external", l.byKind.external},
                         {"fragment", l.byKind.fragment}, {"mailto", l.byKind.mailto},
                         {"tel", l.byKind.tel},           {"javascript", l.byKind.javascript},
                         {"empty", l.byKind.empty}};
  links["internalSamples"] = list(l.internalSamples);
  links["externalSamples"] = list(l.externalSamples);
  links["internalHrefs"] = list(l.internalHrefs);
  links["nonDescriptiveTextCount"] = count(l.nonDescriptiveTextCount);
  links["nonDescriptiveSamples"] = list(l.nonDescriptiveSamples);
  out["links"] = std::move(links);

  const ScriptFacts& sc = d.scripts;
  Json scripts = Json::object();
  scripts["total"] = count(sc.total);
  scripts["external"] = count(sc.external);
  scripts["externalSamples"] = list(sc.externalSamples);
  scripts["renderBlocking"] = count(sc.renderBlocking);
  scripts["externalCrossOrigin"] = count(sc.externalCrossOrigin);
  scripts["withIntegrity"] = count(sc.withIntegrity);
  out["scripts"] = std::move(scripts);

  const MixedContentFacts& m = d.mixed;
  Json mixed = Json::object();
  mixed["pageIsHttps"] = flag(m.pageIsHttps);
  mixed["insecureResourceCount"] = count(m.insecureResourceCount);
  mixed["insecureScriptCount"] = count(m.insecureScriptCount);
  mixed["insecureSamples"] = list(m.insecureSamples);
  mixed["protocolRelativeCount"] = count(m.protocolRelativeCount);
  out["mixed"] = std::move(mixed);

  const TextFacts& t = d.text;
  Json textFacts = Json::object();
  textFacts["wordCount"] = count(t.wordCount);
  textFacts["arabicWordCount"] = count(t.arabicWordCount);
  textFacts["latinWordCount"] = count(t.latinWordCount);
  textFacts["sentenceCount"] = count(t.sentenceCount);
  // The average is the only non-integer value here; when present it goes through jsonNumber.
  textFacts["avgSentenceLengthWords"] =
      t.avgSentenceLengthWords ? jsonNumber(*t.avgSentenceLengthWords) : Json(nullptr);
  textFacts["longestSentenceWords"] = count(t.longestSentenceWords);
  textFacts["dominantLanguage"] = text(t.dominantLanguage);
  textFacts["copyrightYear"] = count(t.copyrightYear);
  textFacts["soft404IndicatorsFound"] = list(t.soft404IndicatorsFound);
  textFacts["excerpt"] = text(t.excerpt);
  out["text"] = std::move(textFacts);

  const AccessibilityFacts& a = d.a11y;
  Json a11y = Json::object();
  a11y["skipLink"] = text(a.skipLink);
  a11y["hasMain"] = flag(a.hasMain);
  a11y["hasNav"] = flag(a.hasNav);
  a11y["hasBanner"] = flag(a.hasBanner);
  a11y["hasContentinfo"] = flag(a.hasContentinfo);
  a11y["distinctRoles"] = list(a.distinctRoles);
  a11y["clickHandlerWithoutRole"] = count(a.clickHandlerWithoutRole);
  out["a11y"] = std::move(a11y);

  const ComplianceFacts& c = d.compliance;
  Json compliance = Json::object();
  compliance["privacyPolicyFound"] = flag(c.privacyPolicyFound);
  compliance["termsFound"] = flag(c.termsFound);
  compliance["cookiePolicyFound"] = flag(c.cookiePolicyFound);
  compliance["contactPageFound"] = flag(c.contactPageFound);
  compliance["legalLinkSamples"] = list(c.legalLinkSamples);
  out["compliance"] = std::move(compliance);

  const MarkupBoundsFacts& b = d.markupBounds;
  out["markupBounds"] = Json{{"maxDepth", b.maxDepth},
                             {"flattenedElements", b.flattenedElements},
                             {"droppedAttributes", b.droppedAttributes},
                             {"droppedFormattingTags", b.droppedFormattingTags},
                             {"splitTextRuns", b.splitTextRuns}};
  return out;
}

}  // namespace qaymora::engine
