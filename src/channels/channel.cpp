#include "channels/channel.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/product.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/url.hpp"

namespace qaymora::channels {

namespace {

// A member's text, trimmed; anything that is not text reads as empty.
std::string textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return trim(it->get_ref<const std::string&>());
}

// A member's text cleaned as site text is: the file is the maker's, but it reaches the screen and
// the clipboard, where control and direction characters do harm. Nothing printable reads as
// empty.
std::string cleanMember(const Json& object, const char* key) {
  std::string text = textMember(object, key);
  if (text.empty()) return text;
  text = cleanSiteText(text);
  return text == kUnprintable ? std::string() : text;
}

// A text as a number the way a script's Number() reads it: blank is 0, otherwise a decimal
// (or 0x/0o/0b integer) with nothing else around it but white space.
std::optional<double> numberFromText(const std::string& raw) {
  std::string text = trim(raw);
  if (text.empty()) return 0.0;
  if (text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X' || text[1] == 'o' || text[1] == 'O' || text[1] == 'b' ||
       text[1] == 'B')) {
    int base = (text[1] == 'x' || text[1] == 'X') ? 16 : (text[1] == 'o' || text[1] == 'O') ? 8 : 2;
    double value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
      if (digit >= base) return std::nullopt;
      value = value * base + digit;
    }
    return value;
  }
  for (char c : text) {  // strtod also takes hex floats, "inf" and "nan", which Number() does not
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-'))
      return text == "Infinity" || text == "+Infinity" || text == "-Infinity"
                 ? std::optional<double>(HUGE_VAL)
                 : std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The version member converted to a finite number, as a script would convert it.
std::optional<double> finiteVersion(const Json& object) {
  auto it = object.find("version");
  if (it == object.end()) return std::nullopt;
  std::optional<double> value;
  if (it->is_number())
    value = it->get<double>();
  else if (it->is_string())
    value = numberFromText(it->get_ref<const std::string&>());
  else if (it->is_boolean())
    value = it->get<bool>() ? 1.0 : 0.0;
  else if (it->is_null())
    value = 0.0;
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Kept only when it is an http or https link (case-insensitive scheme) with a host, trimmed. A
// link with white space, a control or an invisible character inside is dropped, not mended:
// what it would open is not what it shows.
Json webLink(const Json& object, const char* key) {
  std::string link = textMember(object, key);
  std::string lower = asciiLower(link.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return nullptr;
  if (hasSpaceOrControl(link)) return nullptr;
  auto parsed = url::parse(link);
  if (!parsed || parsed->hostname().empty()) return nullptr;
  return link;
}

// A text of several lines (a body, a description), cleaned line by line.
std::string bodyText(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? cleanSiteLines(it->get_ref<const std::string&>())
                                               : std::string();
}

// Lower case with each run of white space as one "-".
std::string slug(std::string_view name) {
  std::string out;
  bool inSpace = false;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t c = nextCodePoint(name, i);
    if (isWhiteSpace(c)) {
      inSpace = true;
      continue;
    }
    if (inSpace) out += '-';
    inSpace = false;
    appendUtf8(out, c);
  }
  if (inSpace) out += '-';
  return asciiLower(out);
}

// Trimmed, lower-cased, a trailing white-space-separated year 19xx or 20xx removed.
std::string normalisedName(std::string_view name) {
  std::string text = asciiLower(trim(name));
  if (text.size() >= 5) {
    std::string_view tail(text.data() + text.size() - 4, 4);
    bool year = (tail.substr(0, 2) == "19" || tail.substr(0, 2) == "20") &&
                std::isdigit(static_cast<unsigned char>(tail[2])) &&
                std::isdigit(static_cast<unsigned char>(tail[3]));
    std::size_t before = text.size() - 4;
    std::size_t k = before;
    while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1])))
      --k;
    if (year && k < before) text = trim(text.substr(0, k));
  }
  return text;
}

}  // namespace

std::optional<Channel> channelNamed(std::string_view name) {
  if (name == "news") return Channel::News;
  if (name == "products") return Channel::Products;
  return std::nullopt;
}

std::string_view channelName(Channel channel) {
  return channel == Channel::News ? "news" : "products";
}

std::optional<Json> validateNews(const Json& raw) {
  if (!raw.is_object()) return std::nullopt;
  auto version = finiteVersion(raw);
  auto items = raw.find("items");
  if (!version || items == raw.end() || !items->is_array()) return std::nullopt;
  Json out = Json::object();
  out["version"] = jsonNumber(*version);
  out["updatedAt"] = cleanMember(raw, "updated_at");
  Json kept = Json::array();
  for (const auto& item : *items) {
    if (kept.size() >= kMaxNewsItems) break;
    if (!item.is_object()) continue;
    std::string title = cleanMember(item, "title");
    if (title.empty()) continue;
    std::string id = cleanMember(item, "id");
    if (id.empty()) id = "item-" + std::to_string(kept.size());
    std::string tag = textMember(item, "tag");
    if (tag != "update" && tag != "offer" && tag != "product" && tag != "news") tag = "news";
    Json entry = Json::object();
    entry["id"] = id;
    entry["date"] = cleanMember(item, "date");
    entry["tag"] = tag;
    entry["title"] = title;
    entry["body"] = bodyText(item, "body");
    entry["link"] = webLink(item, "link");
    kept.push_back(std::move(entry));
  }
  out["items"] = std::move(kept);
  return out;
}

std::optional<Json> validateProducts(const Json& raw) {
  if (!raw.is_object()) return std::nullopt;
  auto products = raw.find("products");
  if (products == raw.end() || !products->is_array()) return std::nullopt;
  auto version = finiteVersion(raw);
  Json out = Json::object();
  out["version"] = jsonNumber(version.value_or(1.0));
  out["updatedAt"] = cleanMember(raw, "updatedAt");
  Json kept = Json::array();
  for (const auto& product : *products) {
    if (kept.size() >= kMaxProducts) break;
    if (!product.is_object()) continue;
    std::string nameAr = cleanMember(product, "nameAr");
    std::string nameEn = cleanMember(product, "nameEn");
    if (nameAr.empty() || nameEn.empty()) continue;
    std::string id = cleanMember(product, "id");
    if (id.empty()) id = slug(nameEn);
    std::string badge = textMember(product, "badge");
    Json entry = Json::object();
    entry["id"] = id;
    entry["nameAr"] = nameAr;
    entry["nameEn"] = nameEn;
    entry["desc"] = bodyText(product, "desc");
    entry["icon"] = cleanMember(product, "icon");
    entry["url"] = webLink(product, "url");
    entry["badge"] =
        badge == "new" || badge == "coming" || badge == "featured" ? Json(badge) : Json(nullptr);
    entry["thisApp"] = isThisApp(nameEn);
    kept.push_back(std::move(entry));
  }
  if (kept.empty()) return std::nullopt;
  out["products"] = std::move(kept);
  return out;
}

std::optional<Json> validateChannel(Channel channel, const Json& raw) {
  return channel == Channel::News ? validateNews(raw) : validateProducts(raw);
}

bool isStale(std::string_view fetchedAt, std::int64_t nowMs) {
  auto parsed = parseRfc3339(trim(fetchedAt));
  if (!parsed) return true;
  std::int64_t fetchedMs = parsed->unixSeconds * 1000 + parsed->nanos / 1'000'000;
  return nowMs - fetchedMs > kFreshForMs;
}

bool isThisApp(std::string_view nameEn) {
  return normalisedName(nameEn) == normalisedName(kProductNameEn);
}

std::string cacheEnvelope(const Json& raw, std::int64_t fetchedAtMs) {
  Json envelope = Json::object();
  envelope["fetchedAt"] = isoUtcMillis(fetchedAtMs);
  envelope["raw"] = raw;
  return dumpJson(envelope);
}

std::optional<CachedCopy> readCacheEnvelope(Channel channel, std::string_view text) {
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto fetchedAt = parsed->find("fetchedAt");
  auto raw = parsed->find("raw");
  if (fetchedAt == parsed->end() || !fetchedAt->is_string() || raw == parsed->end()) {
    return std::nullopt;
  }
  auto manifest = validateChannel(channel, *raw);
  if (!manifest) return std::nullopt;
  return CachedCopy{fetchedAt->get<std::string>(), std::move(*manifest)};
}

}  // namespace qaymora::channels
