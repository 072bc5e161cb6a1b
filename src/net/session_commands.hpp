#pragma once
// Bridge commands of the crawl sessions: thin wrappers over the session registry of the process.
#include "bridge/dispatcher.hpp"

namespace qaymora::net {

// open_session {rootUrl, allowInsecure} → SessionFacts
Json openSessionCommand(const bridge::Args& args, bridge::CallContext& context);
// fetch_batch {runId, urls, mode} → BatchResult
Json fetchBatchCommand(const bridge::Args& args, bridge::CallContext& context);
// session_facts {runId} → SessionFacts
Json sessionFactsCommand(const bridge::Args& args, bridge::CallContext& context);
// cancel_session {runId} → boolean
Json cancelSessionCommand(const bridge::Args& args, bridge::CallContext& context);
// close_session {runId} → boolean
Json closeSessionCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::net
