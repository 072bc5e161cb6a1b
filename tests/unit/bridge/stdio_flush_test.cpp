// The JSON-lines transport reads on one thread while workers write answers: the reader must not
// flush the output stream tied to its input (std::cin is tied to std::cout), or that flush races
// with a worker's write outside the writer's lock and answers come out twice or torn.
#include <gtest/gtest.h>

#include <sstream>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "bridge/stdio_transport.hpp"

namespace qaymora::bridge {
namespace {

struct CountingBuffer : std::stringbuf {
  int syncs = 0;
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

TEST(StdioTransport, ReadingNeverFlushesTheTiedStream) {
  CountingBuffer tiedBuffer;
  std::ostream tied(&tiedBuffer);
  std::istringstream in(R"({"id":1,"command":"app_info","args":{}})"
                        "\n"
                        R"({"id":2,"command":"close_session","args":{"runId":"s-1-0"}})"
                        "\n");
  in.tie(&tied);
  std::ostringstream out;
  runStdioSession(in, out, Dispatcher());
  EXPECT_EQ(tiedBuffer.syncs, 0);
  EXPECT_EQ(in.tie(), &tied);  // given back as it was
  EXPECT_NE(out.str().find(R"({"id":2,"ok":true,"value":false})"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace qaymora::bridge
