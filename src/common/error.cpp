/*
 * Expands the error-code list at compile time into two tables, one row per code in enum order.
 * codeName and areaOf index these tables by a code's numeric value, and codeFromName scans them by
 * name. The JSON functions write an Error as {code, params, cause}, recursing into the cause, and
 * read that shape back, dropping whatever they cannot read.
 */
#include "common/error.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace qaymora {

namespace {

struct CodeInfo {
  ErrorCode code;
  std::string_view name;
  ErrorArea area;
};

constexpr std::array kCodes{
#define QAYMORA_ERROR_INFO(id, name, area) CodeInfo{ErrorCode::id, name, ErrorArea::area},
    QAYMORA_ERROR_CODES(QAYMORA_ERROR_INFO)
#undef QAYMORA_ERROR_INFO
};

constexpr std::array kAll{
#define QAYMORA_ERROR_ID(id, name, area) ErrorCode::id,
    QAYMORA_ERROR_CODES(QAYMORA_ERROR_ID)
#undef QAYMORA_ERROR_ID
};

}  // namespace

std::string_view codeName(ErrorCode code) {
  // The index equals the enum value because the table and the enum come from the same list in the
  // same order, so the code must be one of the listed enumerators.
  return kCodes[static_cast<std::size_t>(code)].name;
}

std::optional<ErrorCode> codeFromName(std::string_view name) {
  for (const auto& info : kCodes) {
    if (info.name == name) return info.code;
  }
  return std::nullopt;
}

ErrorArea areaOf(ErrorCode code) {
  return kCodes[static_cast<std::size_t>(code)].area;
}

std::string_view areaName(ErrorArea area) {
  switch (area) {
    case ErrorArea::Probe:
      return "probe";
    case ErrorArea::Refusal:
      return "refusal";
    case ErrorArea::Storage:
      return "storage";
    case ErrorArea::Bridge:
      return "bridge";
    case ErrorArea::Channel:
      return "channel";
    case ErrorArea::Update:
      return "update";
  }
  return "";
}

std::span<const ErrorCode> allErrorCodes() {
  return kAll;
}

const std::string* Error::param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

bool operator==(const Error& a, const Error& b) {
  if (a.code != b.code || a.params != b.params) return false;
  // If either side has no cause, the two are equal only when neither has one. Otherwise the causes
  // are compared by value, recursively down the chain.
  if (!a.cause || !b.cause) return !a.cause && !b.cause;
  return *a.cause == *b.cause;
}

Json paramsJson(const Error& error) {
  Json out = Json::object();
  for (const auto& p : error.params)
    out[p.name] = p.value;
  return out;
}

Json toJson(const Error& error) {
  Json out = Json::object();
  out["code"] = std::string(codeName(error.code));
  out["params"] = paramsJson(error);
  if (error.cause) out["cause"] = toJson(*error.cause);
  return out;
}

std::optional<Error> errorFromJson(const Json& value) {
  // Each shape check returns no value rather than a partly filled Error.
  if (!value.is_object()) return std::nullopt;
  auto code = value.find("code");
  if (code == value.end() || !code->is_string()) return std::nullopt;
  auto known = codeFromName(code->get<std::string>());
  if (!known) return std::nullopt;
  Error out(*known);
  // Non-string parameter values are skipped. A cause that is not itself a readable error is
  // dropped, while the outer error still parses.
  if (auto params = value.find("params"); params != value.end() && params->is_object()) {
    for (const auto& [name, v] : params->items()) {
      if (v.is_string()) out.params.push_back({name, v.get<std::string>()});
    }
  }
  if (auto cause = value.find("cause"); cause != value.end()) {
    if (auto inner = errorFromJson(*cause)) out.cause = std::make_shared<const Error>(*inner);
  }
  return out;
}

}  // namespace qaymora
