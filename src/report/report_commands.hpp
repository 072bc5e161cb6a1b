#pragma once
// Bridge commands of the exports: render one result in a format and language, copy a finding.
#include "bridge/dispatcher.hpp"

namespace qaymora::report {

// {result, language, format} → {filename, mimeType, contents}
Json renderReportCommand(const bridge::Args& args, bridge::CallContext& context);
// {finding, language} → the finding's Markdown block
Json findingMarkdownCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::report
