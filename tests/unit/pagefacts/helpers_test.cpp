// judgeLabel and hasAccessibleName on single elements, as a rule would call them.
#include <gtest/gtest.h>
#include <gumbo.h>

#include "engine/html_document.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::engine {
namespace {

// Depth-first search on an explicit stack. Children are pushed in order, so the last subtree is
// searched first, and with duplicate ids the match found first in that order wins. Returns nullptr
// when no element matches.
const GumboNode* byId(const GumboNode* node, std::string_view id) {
  std::vector<const GumboNode*> stack{node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    // Text, comment and whitespace nodes carry no children or attributes, so they are dropped
    // here.
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) continue;
    if (n->type == GUMBO_NODE_ELEMENT) {
      const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "id");
      if (a && id == a->value) return n;
    }
    // Documents and elements keep their children in different members of the node union.
    const GumboVector& children =
        n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
  }
  return nullptr;
}

TEST(JudgeLabel, MechanismsInOrderAndExemptTypes) {
  auto parsed = html::parse(
      R"(<input id="hidden" type="HIDDEN"><input id="img" type="image">)"
      R"(<input id="named" aria-label="Name"><input id="placeholder" placeholder="Email">)"
      R"(<label><span><select id="wrapped"></select></span></label><textarea id="for"></textarea>)"
      R"(<input id="titled" title="t"><input id="blank" aria-labelledby=" ">)");
  ASSERT_TRUE(parsed.document);
  const GumboNode* doc = parsed.document->document();
  // The ids that some label names through `for`. The textarea with id "for" is labelled only
  // because it is listed here, since the markup holds no such label.
  std::vector<std::string_view> labelFor = {"for"};
  auto judge = [&](const char* id) { return judgeLabel(byId(doc, id), labelFor); };
  // The type is written in capitals, so this case expects the type check to ignore case.
  EXPECT_EQ(judge("hidden"), LabelJudgement::Exempt);
  EXPECT_EQ(judge("img"), LabelJudgement::Exempt);
  EXPECT_EQ(judge("named"), LabelJudgement::Labelled);
  EXPECT_EQ(judge("placeholder"), LabelJudgement::Unlabelled);
  // The select sits inside a span within the label, so an ancestor label counts, not only a direct
  // parent.
  EXPECT_EQ(judge("wrapped"), LabelJudgement::Labelled);
  EXPECT_EQ(judge("for"), LabelJudgement::Labelled);
  EXPECT_EQ(judge("titled"), LabelJudgement::Labelled);
  // An aria-labelledby made only of whitespace names nothing.
  EXPECT_EQ(judge("blank"), LabelJudgement::Unlabelled);
}

TEST(HasAccessibleName, EveryNameSource) {
  auto parsed = html::parse(
      R"(<button id="text"> <b>Save</b> </button><button id="empty"> </button>)"
      R"(<button id="img"><span><img alt="Print"></span></button>)"
      R"(<button id="firstimg"><img alt=" "><img alt="Later"></button>)"
      R"(<input id="submit" type="submit" value="Go"><input id="image" type="image" alt="Find">)"
      R"(<input id="imagevalue" type="image" value="Go"><div id="title" role="button" title="Close">×</div>)"
      R"(<div id="labelledby" role="button" aria-labelledby="x"></div>)"
      R"(<button id="arabic">حفظ</button><button id="symbol">★</button>)");
  ASSERT_TRUE(parsed.document);
  const GumboNode* doc = parsed.document->document();
  auto named = [&](const char* id) { return hasAccessibleName(byId(doc, id)); };
  // The name is the trimmed text of nested elements.
  EXPECT_TRUE(named("text"));
  EXPECT_FALSE(named("empty"));
  EXPECT_TRUE(named("img"));
  EXPECT_FALSE(named("firstimg"));  // only the first inner image is read
  EXPECT_TRUE(named("submit"));
  EXPECT_TRUE(named("image"));
  EXPECT_FALSE(named("imagevalue"));  // value names only submit, button and reset inputs
  EXPECT_TRUE(named("title"));
  // A name is expected even though no element with id "x" exists.
  EXPECT_TRUE(named("labelledby"));
  EXPECT_TRUE(named("arabic"));
  // Arabic letters count as name text, but a lone symbol character does not.
  EXPECT_FALSE(named("symbol"));
}

}  // namespace
}  // namespace qaymora::engine
