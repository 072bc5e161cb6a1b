#pragma once
// The security.txt read of a crawl session: "/.well-known/security.txt", then "/security.txt",
// until one answers with a body; its Contact values and the facts of the answers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/url.hpp"
#include "net/gateway.hpp"
#include "records/session_facts.hpp"

namespace qaymora::net {

inline constexpr std::size_t kSecurityTxtBodyCap = 65'536;
inline constexpr std::size_t kMaxContacts = 5;

// The values of the first kMaxContacts "Contact:" lines (field name in any case), trimmed.
std::vector<std::string> extractContacts(std::string_view text);

struct SecurityTxtRead {
  records::SecurityTxtFacts facts;
  int requestsSent = 0;
};

SecurityTxtRead readSecurityTxt(Gateway& gateway, const url::Url& root,
                                const FetchOptions& options);

}  // namespace qaymora::net
