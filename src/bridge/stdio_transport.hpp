#pragma once
// The bridge as JSON lines: one request per input line, one answer per output line, events as
// their own lines. Asynchronous commands run on a worker pool so later lines are answered
// meanwhile; end of input waits for everything still running. A line longer than
// kMaxCallBytes is refused without being kept in memory.
#include <cstddef>
#include <iosfwd>

#include "bridge/dispatcher.hpp"

namespace qaymora::bridge {

void runStdioSession(std::istream& in, std::ostream& out, const Dispatcher& dispatcher,
                     std::size_t maxLineBytes = kMaxCallBytes);

}  // namespace qaymora::bridge
