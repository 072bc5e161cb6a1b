#pragma once
// The one dispatcher every transport calls: invoke(name, args) → value or failure text.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "common/json.hpp"

namespace qaymora::bridge {

// The largest call any transport takes (one stdio line, one invoke argument, one HTTP body):
// room for the largest bundle text, escaped as a JSON string, and its envelope. Longer input is
// refused before it is parsed or kept whole.
inline constexpr std::size_t kMaxCallBytes = 96u << 20;

// Events flow from the core to whoever listens on the transport (progress, for instance).
using EventSink = std::function<void(const std::string& event, const Json& data)>;

struct CallContext {
  EventSink emit = [](const std::string&, const Json&) {};
};

using Handler = Json (*)(const Args& args, CallContext& context);

struct CommandInfo {
  std::string_view name;
  std::string_view arguments;  // for people: the argument list as documented
  std::string_view result;     // for people: what the command answers
  bool async;                  // runs on a worker so later calls are answered meanwhile
  Handler handler;
};

struct Outcome;  // bridge/outcome.hpp

// The register of every command of the application, in one table (command_table.cpp).
std::span<const CommandInfo> commandTable();

class Dispatcher {
 public:
  explicit Dispatcher(std::span<const CommandInfo> table = commandTable()) : table_(table) {}

  const CommandInfo* find(std::string_view name) const;
  // Never throws: refusals, command failures and internal faults all come back as an Outcome.
  Outcome invoke(std::string_view name, const Json& args, CallContext& context) const;
  std::span<const CommandInfo> commands() const { return table_; }

 private:
  std::span<const CommandInfo> table_;
};

}  // namespace qaymora::bridge
