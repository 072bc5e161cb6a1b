/*
 * Looks for security.txt at two fixed locations in order and stops at the first that answers 2xx
 * with a full body, whose Contact values `extractContacts` pulls out. Every other outcome adds a
 * note for its location, and those notes are joined into the facts' note when no location
 * succeeds.
 */
#include "net/security_txt.hpp"

#include "common/text.hpp"
#include "net/robots.hpp"

namespace qaymora::net {

std::vector<std::string> extractContacts(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `<=` lets a final line without a newline be read. Each pass consumes one line, and the loop
  // also stops once kMaxContacts values are held.
  while (start <= text.size() && out.size() < kMaxContacts) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start));
    // When `end` equals the text's size, `start` moves past it and the loop ends.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The field name is trimmed and compared ignoring ASCII case, so " CONTACT : x" yields "x". A
    // value that trims to empty is skipped.
    if (!equalsIgnoreAsciiCase(trim(std::string_view(line).substr(0, colon)), "contact")) continue;
    std::string value = trim(std::string_view(line).substr(colon + 1));
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

SecurityTxtRead readSecurityTxt(Gateway& gateway, const url::Url& root, const FetchOptions& base) {
  constexpr std::string_view kLocations[] = {"/.well-known/security.txt", "/security.txt"};
  SecurityTxtRead read;
  records::SecurityTxtFacts& facts = read.facts;
  std::vector<std::string> notes;

  FetchOptions options = base;
  options.method = FetchMethod::Get;
  options.bodyCap = kSecurityTxtBodyCap;
  for (std::string_view location : kLocations) {
    auto target = wellKnownUrl(root, location);
    if (!target) continue;
    const std::string path(location);
    FetchOutcome outcome = gateway.fetch(*target, options);
    // Counts accumulate across both locations, including a first one that failed.
    read.requestsSent += outcome.requestsSent;

    if (outcome.refusal) {
      notes.push_back(path + ": " + outcome.refusal->reason);
      continue;  // the other location is tried even in a cancelled session: it is refused at once
    }
    if (!outcome.response) {
      notes.push_back(path + ": الحالة بلا استجابة");
    } else if (outcome.response->truncated) {
      notes.push_back(path + ": تجاوز السقف (" + std::to_string(kSecurityTxtBodyCap) +
                      " بايت) فلم نقرأه كاملاً");
    } else if (outcome.response->status < 200 || outcome.response->status > 299) {
      // A non-2xx answer marks the file as answered and records its status, but the search goes
      // on, and a later answer overwrites the status.
      facts.answered = true;
      facts.status = outcome.response->status;
      notes.push_back(path + ": الحالة " + std::to_string(outcome.response->status));
    } else if (!outcome.response->body) {
      notes.push_back(
          unreadNote("security.txt", outcome.response->decodeNote.value_or("المتن لم يصل")));
    } else {
      // The first full 2xx body ends the search even when it holds no Contact line; `found` then
      // stays false and the note says so.
      facts.answered = true;
      facts.status = outcome.response->status;
      facts.path = path;
      facts.contactLines = extractContacts(bodyText(*outcome.response->body));
      facts.found = !facts.contactLines.empty();
      if (!facts.found) facts.note = path + " وصل بلا سطر Contact — ملفّ لا يُبلّغ أحداً";
      return read;
    }
    if (options.cancel.stop_requested()) break;
  }

  // Notes stay empty only when neither URL could be built from the root, since every fetched
  // location adds a note or returns.
  if (notes.empty()) {
    facts.note = "لم نقرأ security.txt في أي من الموضعين";
  } else {
    std::string joined;
    for (const auto& note : notes)
      joined += (joined.empty() ? "" : " · ") + note;
    facts.note = std::move(joined);
  }
  return read;
}

}  // namespace qaymora::net
