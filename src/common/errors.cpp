/*
 * Flattens an exception and the exceptions nested in it into one line: collect walks the chain
 * outermost first by rethrowing each nested one, and describeErrorChain joins at most fourteen
 * messages, adding kCut when more exist.
 */
#include "common/errors.hpp"

#include <algorithm>

namespace qaymora {

namespace {
constexpr std::size_t kMaxCauses = 13;
constexpr const char* kCut = "… (السلسلة أطول من ١٢ حلقة، أُوقفت منعاً للدوران)";

void collect(const std::exception& e, std::vector<std::string>& out) {
  out.push_back(e.what());
  // Stops at fifteen entries, one past the fourteen shown, so the joiner can tell the chain was
  // longer.
  if (out.size() > kMaxCauses + 1) return;  // enough to know the chain is longer
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    collect(inner, out);
  } catch (...) {
    out.push_back("unknown error");
  }
}
}  // namespace

std::string describeErrorChain(const std::vector<std::string>& messages) {
  std::string out;
  std::size_t shown = std::min(messages.size(), kMaxCauses + 1);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += " ← ";
    out += messages[i];
  }
  if (messages.size() > kMaxCauses + 1) {
    out += " ← ";
    out += kCut;
  }
  return out;
}

std::string describeErrorChain(const std::exception& error) {
  std::vector<std::string> messages;
  collect(error, messages);
  return describeErrorChain(messages);
}

}  // namespace qaymora
