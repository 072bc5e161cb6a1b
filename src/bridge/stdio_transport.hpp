#pragma once
// The bridge as JSON lines: one request per input line, one answer per output line, events as
// their own lines. Asynchronous commands run on their own threads so later lines are answered
// meanwhile; end of input waits for everything still running.
#include <iosfwd>

#include "bridge/dispatcher.hpp"

namespace qaymora::bridge {

void runStdioSession(std::istream& in, std::ostream& out, const Dispatcher& dispatcher);

}  // namespace qaymora::bridge
