#pragma once
// The two inline Markdown forms that engine texts carry, **strong** and `code` spans (the site
// values an engine sentence quotes stand in code spans), turned into the other formats. Nothing
// else is read as Markdown; an unmatched marker stays as written.
#include <string>
#include <string_view>

namespace qaymora::report {

// Escaped HTML with the two forms as <strong> and <code>.
std::string inlineMarkdownHtml(std::string_view text);
// The text without the markers.
std::string inlineMarkdownPlain(std::string_view text);
// An engine text for a Markdown document, readable as plain text too: the two forms as they are,
// and every HTML tag the text names ("on <html>") put in a code span, so a renderer shows the tag
// instead of obeying it.
std::string inlineMarkdownDocument(std::string_view text);
// Markdown in which only the two forms are active: every other character that could start
// markup (links, images, raw HTML, entities, emphasis, a block marker at the start) is escaped.
std::string inlineMarkdownStrict(std::string_view text);
// Escaped HTML with code spans only, for the engine's own texts among evidence values.
std::string inlineCodeHtml(std::string_view text);
// Whether an evidence value is one of the engine's fixed texts rather than a value copied from
// the site: it reads in both languages (Arabic, " | ", English) and quotes the same code spans in
// each, so every quoted value occurs an even number of times.
bool isEngineEvidenceText(std::string_view text);

}  // namespace qaymora::report
