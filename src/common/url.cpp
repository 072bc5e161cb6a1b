// The basic URL parser (a state machine over code points) and the URL serialiser. Every step
// touches each input code point a bounded number of times, so a long input costs linear time.
#include "common/url.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "common/text.hpp"
#include "common/url_internal.hpp"

namespace qaymora::url {

namespace detail {

// The sets nest. Fragment and Query each add to the C0 control set, SpecialQuery and Path add to
// Query, and Userinfo adds to Path. Anything outside printable ASCII, including DEL and every
// non-ASCII code point, is encoded whatever the set.
bool inEncodeSet(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set is part of every set
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return inEncodeSet(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return inEncodeSet(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      return inEncodeSet(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// A code point outside the set is printable ASCII and goes out as one byte. Any other goes out as
// its UTF-8 bytes, each as %XX in upper-case hex, so U+00E9 becomes %C3%A9.
void percentEncode(std::string& out, char32_t c, EncodeSet set) {
  if (!inEncodeSet(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  appendUtf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

namespace {
int hexDigitValue(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}
}  // namespace

// Only a '%' followed by two hex digits is decoded, and any other '%' is kept as it is, so %4G
// stays literal. The decoded bytes are not checked as UTF-8.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexDigitValue(static_cast<unsigned char>(text[i + 1]));
      int lo = hexDigitValue(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace detail

using detail::EncodeSet;
using detail::percentEncode;

namespace {

// It lies above every Unicode code point, so it never equals an input code point; at() returns it
// for any index outside the input, including -1.
constexpr char32_t kEof = 0xFFFFFFFF;

std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool isAsciiAlpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isAsciiAlphanumeric(char32_t c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}
char32_t asciiLowerCp(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool isNormalizedWindowsDriveLetter(std::string_view s) {
  return isWindowsDriveLetter(s) && s[1] == ':';
}
bool isWindowsDriveLetter(std::u32string_view s) {
  return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// Whether the code points from `i` on start with a Windows drive letter.
bool startsWithWindowsDriveLetter(std::u32string_view input, std::size_t i) {
  if (i >= input.size() || input.size() - i < 2) return false;
  if (!isWindowsDriveLetter(input.substr(i, 2))) return false;
  if (input.size() - i == 2) return true;
  char32_t third = input[i + 2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The segment is compared after percent-encoding, so %2e and %2E count as a dot too.
bool isSingleDotSegment(std::string_view s) {
  return s == "." || equalsIgnoreAsciiCase(s, "%2e");
}
bool isDoubleDotSegment(std::string_view s) {
  return s == ".." || equalsIgnoreAsciiCase(s, ".%2e") || equalsIgnoreAsciiCase(s, "%2e.") ||
         equalsIgnoreAsciiCase(s, "%2e%2e");
}

// A null pointer means the caller wants no reason.
void setFailure(std::string* failure, std::string_view why) {
  if (failure) *failure = std::string(why);
}

}  // namespace

// The parser is a friend of Url so it can fill the record directly.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run(std::string* failure);

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment
  };

  // The index is signed because states step back with --p, which can reach -1.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? input_[static_cast<std::size_t>(i)]
               : kEof;
  }
  bool special() const { return special_; }
  // The parser's scheme changes all go through here, so special_ always matches the scheme.
  void setScheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = isSpecialScheme(url_.scheme_);
  }
  void shortenPath() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        isNormalizedWindowsDriveLetter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }
  // This dereferences base_. Its callers, the Relative and RelativeSlash states, are reached only
  // when a base exists.
  void copyAuthorityFromBase() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.hostKind_ = base_->hostKind_;
    url_.host_ = base_->host_;
    url_.ipv4_ = base_->ipv4_;
    url_.ipv6_ = base_->ipv6_;
    url_.port_ = base_->port_;
  }
  // The flag tells parseHost whether the scheme is non-special. On failure the URL's host fields
  // are left as they were.
  bool setHost(std::u32string_view text, std::string* failure) {
    auto host = detail::parseHost(text, !special(), failure);
    if (!host) return false;
    url_.hostKind_ = host->kind;
    url_.host_ = std::move(host->text);
    url_.ipv4_ = host->ipv4;
    url_.ipv6_ = host->ipv6;
    return true;
  }
  // Only the kind and text are reset. ipv4_ and ipv6_ keep stale values, which the getters ignore
  // unless the kind matches.
  void setEmptyHost() {
    url_.hostKind_ = HostKind::Empty;
    url_.host_.clear();
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  bool special_ = false;  // whether url_.scheme_ is a special scheme
};

std::optional<Url> Parser::run(std::string* failure) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
  std::size_t b = 0, e = input_.size();
  while (b < e && input_[b] <= 0x20)
    ++b;
  while (e > b && input_[e - 1] <= 0x20)
    --e;
  std::size_t kept = 0;
  // Tabs, LF and CR are dropped by compacting input_ in place before it is resized.
  for (std::size_t i = b; i < e; ++i) {
    char32_t c = input_[i];
    if (c != 0x09 && c != 0x0A && c != 0x0D) input_[kept++] = c;
  }
  input_.resize(kept);

  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input_.size());
  State state = State::SchemeStart;
  std::u32string buffer;   // raw code points (scheme, authority, host, port, query)
  std::string pathBuffer;  // the current path segment, already percent-encoded
  // atSignSeen records an earlier '@' in the authority. insideBrackets stops a ':' inside an IPv6
  // literal from starting the port. passwordTokenSeen records the ':' that split username from
  // password, across every '@'.
  bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
  std::ptrdiff_t p = 0;

  auto fail = [&](std::string_view why) -> std::optional<Url> {
    setFailure(failure, why);
    return std::nullopt;
  };
  auto remainingStartsWith = [&](char32_t x) { return at(p + 1) == x; };

  // Each pass handles the code point at p and then advances. A state that does --p makes the next
  // state read the same code point again.
  for (;;) {
    const char32_t c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (isAsciiAlpha(c)) {
          buffer.push_back(asciiLowerCp(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // --p followed by the loop's ++p makes NoScheme re-read the first code point.
          --p;
        }
        break;

      case State::Scheme:
        if (isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(asciiLowerCp(c));
        } else if (c == ':') {
          setScheme(encodeUtf8(buffer));
          buffer.clear();
          // After the scheme, the parser picks one of five paths: file; a special scheme equal to
          // the base's, which may still be relative (as in http:foo); any other special scheme; a
          // non-special scheme followed by '/', which is consumed here; or an opaque path such as
          // mailto:x.
          if (url_.scheme_ == "file") {
            state = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remainingStartsWith('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url_.opaquePath_ = true;
            url_.opaque_.clear();
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // A code point that cannot be in a scheme means there is no scheme, as in a_b:c, so the
          // whole input is reparsed as relative.
          p = -1;  // start over from the first code point
        }
        break;

      case State::NoScheme:
        // Against a base with an opaque path, only fragment-only input resolves, and it copies the
        // base's scheme, path and query.
        if (!base_ || (base_->opaquePath_ && c != '#')) {
          return fail("relative URL without a base");
        } else if (base_->opaquePath_ && c == '#') {
          setScheme(base_->scheme_);
          url_.opaquePath_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // For a same-scheme special URL, // starts a new authority; anything else is relative to
        // the base.
        if (c == '/' && remainingStartsWith('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        setScheme(base_->scheme_);
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          // Without a leading slash the result starts from the base's authority, path and query;
          // at end of input it is the base minus its fragment.
          copyAuthorityFromBase();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shortenPath();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        // In special schemes a backslash counts as a slash, and a second slash after a relative
        // start begins a new authority.
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copyAuthorityFromBase();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remainingStartsWith('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        // Each '@' commits the buffered text as credentials. An earlier '@' is kept as %40, so
        // a@b@h gives the username a%40b.
        if (c == '@') {
          std::u32string credentials;
          if (atSignSeen) credentials = U"%40";
          credentials += buffer;
          atSignSeen = true;
          for (char32_t cp : credentials) {
            if (cp == ':' && !passwordTokenSeen) {
              passwordTokenSeen = true;
              continue;
            }
            percentEncode(passwordTokenSeen ? url_.password_ : url_.username_, cp,
                          EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (atSignSeen && buffer.empty()) return fail("credentials without a host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // A ':' outside brackets ends the host; inside [...] it belongs to the IPv6 address.
        if (c == ':' && !insideBrackets) {
          if (buffer.empty()) return fail("empty host");
          if (!setHost(buffer, failure)) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer.empty()) return fail("empty host");
          if (buffer.empty()) {
            setEmptyHost();
          } else if (!setHost(buffer, failure)) {
            return std::nullopt;
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') insideBrackets = true;
          if (c == ']') insideBrackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        // Digits are checked after each one, so an over-long number fails as soon as it passes
        // 65535. Leading zeros are accepted, so 0080 on http equals the default and is dropped,
        // and an empty port leaves port_ unset.
        if (isAsciiDigit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return fail("port out of range");
            }
            if (defaultPort(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::File:
        // Every URL reaching this state is a file URL, including relative input against a file
        // base, and its host starts empty.
        if (url_.scheme_ != "file") setScheme("file");
        setEmptyHost();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.hostKind_ = base_->hostKind_;
          url_.host_ = base_->host_;
          url_.ipv4_ = base_->ipv4_;
          url_.ipv6_ = base_->ipv6_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!startsWithWindowsDriveLetter(input_, static_cast<std::size_t>(p))) {
              shortenPath();
            } else {
              url_.path_.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.hostKind_ = base_->hostKind_;
            url_.host_ = base_->host_;
            url_.ipv4_ = base_->ipv4_;
            url_.ipv6_ = base_->ipv6_;
            if (!startsWithWindowsDriveLetter(input_, static_cast<std::size_t>(p)) &&
                !base_->path_.empty() && isNormalizedWindowsDriveLetter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (isWindowsDriveLetter(buffer)) {
            // The "host" is a drive letter: it becomes the first path segment instead.
            pathBuffer = encodeUtf8(buffer);
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {
            setEmptyHost();
            state = State::PathStart;
          } else {
            if (!setHost(buffer, failure)) return std::nullopt;
            // localhost counts as no host in file URLs.
            if (url_.hostKind_ == HostKind::Domain && url_.host_ == "localhost") setEmptyHost();
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        // A special URL always gets a path. One leading slash or backslash is consumed here, and
        // anything else is re-read as the first segment.
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          // Dot segments are never stored: .. drops the previous segment and . is skipped. When
          // either ends the path rather than preceding a slash, an empty segment is added, so
          // /a/b/.. serialises as /a/.
          if (isDoubleDotSegment(pathBuffer)) {
            shortenPath();
            if (!slash) url_.path_.emplace_back();
          } else if (isSingleDotSegment(pathBuffer)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            // Only the first segment of a file path can be a drive letter, and C| becomes C:
            // there.
            if (url_.scheme_ == "file" && url_.path_.empty() && isWindowsDriveLetter(pathBuffer)) {
              pathBuffer[1] = ':';
            }
            url_.path_.push_back(std::move(pathBuffer));
          }
          pathBuffer.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          percentEncode(pathBuffer, c, EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is kept visible as "%20".
          char32_t next = at(p + 1);
          url_.opaque_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          // Other code points stay as they are when printable, while controls and non-ASCII become
          // %XX.
          percentEncode(url_.opaque_, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // The query is collected raw and encoded once it ends; special schemes also encode the
        // apostrophe.
        if (c == '#' || c == kEof) {
          const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          if (!url_.query_) url_.query_ = std::string();
          for (char32_t cp : buffer)
            percentEncode(*url_.query_, cp, set);
          buffer.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        // Every transition into Fragment first sets fragment_ to an empty string, so this
        // dereference has a value.
        if (c != kEof) percentEncode(*url_.fragment_, c, EncodeSet::Fragment);
        break;
    }
    // The loop breaks only after a pass at p >= n that did not step back, so a state that re-reads
    // kEof still gets its own pass.
    if (p >= n) break;
    ++p;
  }
  return std::move(url_);
}

std::optional<Url> parse(std::string_view input, const Url* base, std::string* failure) {
  // The input is decoded to code points so each state step sees exactly one code point.
  Parser parser(decodeUtf8(input), base);
  return parser.run(failure);
}

// ---- Getters ---------------------------------------------------------------------------------

bool Url::isSpecial() const {
  return isSpecialScheme(scheme_);
}

std::optional<std::uint32_t> Url::ipv4() const {
  if (hostKind_ != HostKind::IPv4) return std::nullopt;
  return ipv4_;
}

std::optional<std::array<std::uint16_t, 8>> Url::ipv6() const {
  if (hostKind_ != HostKind::IPv6) return std::nullopt;
  return ipv6_;
}

void Url::appendPort(std::string& out) const {
  if (!port_) return;
  out += ':';
  out += std::to_string(*port_);
}

// Each segment gets a leading slash, so [a, ""] prints /a/ and an empty list prints nothing.
std::string Url::pathText() const {
  if (opaquePath_) return opaque_;
  std::size_t size = 0;
  for (const auto& segment : path_)
    size += segment.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (hostKind_ != HostKind::None) {
    out += "//";
    // Credentials print only when non-empty, and the ':' appears only when there is a password.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_;
    appendPort(out);
  } else if (!opaquePath_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as a host
  }
  out += pathText();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string Url::username() const {
  return username_;
}
std::string Url::password() const {
  return password_;
}

std::string Url::host() const {
  if (hostKind_ == HostKind::None) return "";
  std::string out = host_;
  appendPort(out);
  return out;
}

std::string Url::hostname() const {
  return host_;
}
std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}
std::string Url::pathname() const {
  return pathText();
}
std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  return std::string("?").append(*query_);
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return std::string("#").append(*fragment_);
}

std::string Url::origin() const {
  // A blob URL takes the origin of the URL in its path when that is http or https; anything else,
  // a failed parse included, gives an opaque origin.
  if (scheme_ == "blob") {
    auto inner = parse(pathText());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // These origins leave out credentials, path and query. A port appears only when it differs from
  // the default, because the parser drops default ports.
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_;
    out += "://";
    out += host_;
    appendPort(out);
    return out;
  }
  return "null";  // opaque, including file URLs
}

}  // namespace qaymora::url
