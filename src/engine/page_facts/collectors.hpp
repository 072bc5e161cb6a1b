#pragma once
// The collectors of the page facts. One walk over the tree (walk.cpp) drives them all: it keeps
// the little state several of them read (WalkState), gives each element to every collector as it
// opens and closes and every text node as it passes, and at the end asks each collector to write
// its part of DomFacts. A collector owns everything else about its concern.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/page_facts.hpp"
#include "engine/page_facts/dom.hpp"
#include "engine/page_urls.hpp"

namespace qaymora::engine::pagefacts {

// Where the walk is. Only the walk changes it; the collectors read it.
struct WalkState {
  WalkState(const PageFactsOptions& o, pageurl::PageUrl p) : options(o), page(std::move(p)) {}

  const PageFactsOptions& options;
  const pageurl::PageUrl page;
  const Node* root = nullptr;  // the <html> element
  int headDepth = 0;
  int bodyDepth = 0;      // inside the document's body (or frameset)
  int excludedDepth = 0;  // inside script, style, noscript or template: never visible text
  bool hasBody = false;

  bool inHead() const { return headDepth > 0; }
  bool inVisibleBody() const { return bodyDepth > 0 && excludedDepth == 0; }
};

// The element the walk is entering, with the attributes every element is asked about, read in
// one pass over its attributes.
struct OpeningElement {
  const Node* node;
  GumboTag tag;
  bool isHtml;
  const char* role = nullptr;
  const char* id = nullptr;
  bool hasOnclick = false;
  // Set by a collector that needs the element's text when it closes (the collectors that never
  // do take the element as const).
  bool wantsText = false;
};

// The element the walk is leaving. `text` is its text (every text node inside it, joined) when a
// collector asked for it on entering.
struct ClosingElement {
  const Node* node;
  GumboTag tag;
  const std::string* text;
};

// Title, meta tags, canonical link, the root's lang and dir, Open Graph and Twitter cards, JSON-LD.
class HeadCollector {
 public:
  explicit HeadCollector(const WalkState& state) : state_(state) {}
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);

 private:
  void readMeta(const Node* n);
  void addSocial(OrderedTextMap& map, std::unordered_set<std::string>& seen, const std::string& key,
                 const Node* n);
  void readLink(const Node* n);
  void readJsonLd(const std::string& scriptText);

  const WalkState& state_;
  HeadFacts head_;
  SocialFacts social_;
  std::int64_t titleTagCount_ = 0, canonicalCount_ = 0, jsonLdErrors_ = 0;
  const Node* firstTitle_ = nullptr;
  bool descriptionSeen_ = false, robotsSeen_ = false, viewportSeen_ = false;
  std::unordered_set<std::string> seenOg_, seenTwitter_;
};

// Headings, iframes and tables.
class StructureCollector {
 public:
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);

 private:
  struct Table {
    const Node* node;
    bool described = false;  // has a th or a caption
  };

  std::array<std::int64_t, 6> headingCounts_{};
  std::vector<int> headingSequence_;
  TextList h1Texts_;
  std::int64_t iframeTotal_ = 0, iframeWithTitle_ = 0, tableCount_ = 0, tableDescribed_ = 0;
  std::vector<Table> tables_;
};

// The body's visible text, as a browser renders it: block boundaries read as white space.
class VisibleTextCollector {
 public:
  explicit VisibleTextCollector(const WalkState& state) : state_(state) {}
  void enter(const OpeningElement& e) { lineBreak(e.node); }
  void exit(const ClosingElement& e) { lineBreak(e.node); }
  void onText(std::string_view t) {
    if (state_.inVisibleBody()) visible_.append(t);
  }
  void finish(DomFacts& facts);

 private:
  void lineBreak(const Node* n);

  const WalkState& state_;
  std::string visible_;
};

// Form fields and their labels, buttons and their accessible names.
class FormCollector {
 public:
  void enter(const OpeningElement& e);
  void exit(const ClosingElement& e);
  void onText(std::string_view t);
  void finish(DomFacts& facts);

 private:
  struct Field {
    const Node* node;
    bool insideLabel;
  };
  struct Button {
    const Node* node;
    bool hasWord = false;  // some text inside has a word character
    const Node* firstImage = nullptr;
  };

  std::vector<Field> fields_;
  std::vector<std::string> labelFor_;
  int labelDepth_ = 0;
  std::vector<Button> buttons_;  // the open ones, outermost first
  std::int64_t buttonCount_ = 0, buttonWithoutName_ = 0;
};

// Landmarks, roles, click handlers without a role, the skip link.
class AccessibilityCollector {
 public:
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);

 private:
  void readRole(const char* role);
  void readClickHandler(const Node* n);

  std::unordered_set<std::string> seenRoles_;
  TextList distinctRoles_;
  std::vector<std::string_view> ids_;
  bool roleMain_ = false, hasMain_ = false, hasNav_ = false, hasBanner_ = false,
       hasContentinfo_ = false;
  int sectioningDepth_ = 0;
  std::int64_t clickHandlerWithoutRole_ = 0;
  bool skipLinkFound_ = false;
  std::string skipTarget_;
};

// Anchors: their kinds, the internal addresses, non-descriptive texts.
class LinkCollector {
 public:
  explicit LinkCollector(const WalkState& state) : state_(state) {}
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);

 private:
  enum class Kind { Internal, External, Fragment, Mailto, Tel, Javascript, Empty, Unknown };
  Kind classify(const char* href, const std::string& ref) const;
  void readAnchor(const Node* n, const std::string& linkText);

  static constexpr std::size_t kResolvedRefMemory = 4096;

  const WalkState& state_;
  LinkFacts links_;
  std::int64_t total_ = 0, nonDescriptive_ = 0;
  bool unavailable_ = false;  // one link could not be classified
  std::unordered_set<std::string> seenHrefs_;
  std::unordered_set<std::string> resolvedRefs_;
};

// Links to the legal pages (privacy, terms, cookies, contact) and the address element.
class ComplianceCollector {
 public:
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);

 private:
  void readLegalLink(std::string_view href, const std::string& linkText);

  std::array<bool, 4> legalFound_{};
  bool addressFound_ = false;
  TextList legalLinkSamples_;
};

// Scripts, and the resources an https page loads over plain http.
class ResourceCollector {
 public:
  explicit ResourceCollector(const WalkState& state) : state_(state) {}
  void enter(const OpeningElement& e);
  void finish(DomFacts& facts);

 private:
  void readScript(const Node* n);
  void mixedReference(const Node* n, const char* name, bool fromScript, bool isSrcset = false);

  const WalkState& state_;
  ScriptFacts scripts_;
  std::int64_t scriptTotal_ = 0, scriptExternal_ = 0, scriptRenderBlocking_ = 0, crossOrigin_ = 0,
               withIntegrity_ = 0;
  bool crossOriginUnknown_ = false;
  MixedContentFacts mixed_;
  std::int64_t insecure_ = 0, insecureScripts_ = 0, protocolRelative_ = 0;
};

// Images, their formats, srcset and picture.
class ImageCollector {
 public:
  enum class Format { None, Modern, Legacy, Other };

  void enter(const OpeningElement& e);
  void exit(const ClosingElement& e);
  void finish(DomFacts& facts);
  bool usesSrcsetOrPicture() const { return srcsetOrPicture_; }

 private:
  void readImage(const Node* n);
  void readSource(const Node* n);
  void count(Format format);

  ImageFacts images_;
  std::int64_t total_ = 0, withoutAlt_ = 0, withEmptyAlt_ = 0, withDimensions_ = 0, lazy_ = 0,
               modernFormats_ = 0, legacyFormats_ = 0;
  std::vector<const Node*> pictures_;  // the open picture elements
  bool srcsetOrPicture_ = false;
};

// Style elements and style sheets, and the responsive verdict drawn from them.
class StyleCollector {
 public:
  explicit StyleCollector(const WalkState& state) : state_(state) {}
  void enter(OpeningElement& e);
  void exit(const ClosingElement& e);
  // Reads the head's viewport, so it runs after the head collector's finish.
  void finish(DomFacts& facts, bool srcsetOrPicture);

 private:
  const WalkState& state_;
  int styleElements_ = 0;
  bool stylesheetLink_ = false;
  std::int64_t renderBlocking_ = 0;
  TextList renderBlockingSamples_;
  std::vector<std::string> styleTexts_;
};

}  // namespace qaymora::engine::pagefacts
