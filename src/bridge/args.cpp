/*
 * Reads typed values out of a command's JSON argument object, and throws BridgeRejection with a
 * coded English text when a key is missing or its value has the wrong type or range. Each accessor
 * goes through find for the lookup, then require for presence, then a type check that ends in
 * invalid or rejectValue, both of which throw. Optional accessors treat an absent key and a null
 * value alike as nothing. Args holds only a reference to the object, so the Json passed in must
 * outlive it.
 */
#include "bridge/args.hpp"

#include <nlohmann/json.hpp>

#include "common/error_text.hpp"

namespace qaymora::bridge {

// A rejection's text is rendered in English and a command failure's text in Arabic. The Error
// itself is kept alongside, so a caller can render it again in another language.
BridgeRejection::BridgeRejection(Error refusal)
    : std::runtime_error(errorText(refusal, "en")), error(std::move(refusal)) {}

CommandFailure::CommandFailure(Error failure)
    : std::runtime_error(errorText(failure, "ar")), error(std::move(failure)) {}

Args::Args(std::string command, const Json& object)
    : command_(std::move(command)), object_(object) {}

const Json* Args::find(std::string_view key) const {
  // When the arguments are not an object, every key reads as absent, and require then reports
  // MissingKey rather than a type error.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

const Json& Args::require(std::string_view key) const {
  const Json* v = find(key);
  if (!v) {
    throw BridgeRejection(
        Error(ErrorCode::MissingKey, {{"command", command_}, {"key", std::string(key)}}));
  }
  return *v;
}

// Produces texts such as "invalid type: <description of the value>, expected a string". The
// description comes from describeJsonValue, and the whole text is carried under the key "reason".
void Args::invalid(std::string_view key, const Json& got, std::string_view expected) const {
  rejectValue(key,
              "invalid type: " + describeJsonValue(got) + ", expected " + std::string(expected));
}

void Args::rejectValue(std::string_view key, std::string reason) const {
  throw BridgeRejection(
      Error(ErrorCode::InvalidArgument,
            {{"key", std::string(key)}, {"command", command_}, {"reason", std::move(reason)}}));
}

const std::string& Args::string(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_string()) invalid(key, v, "a string");
  // get_ref hands back a reference into the argument object itself, so the returned string lives
  // only as long as that object.
  return v.get_ref<const std::string&>();
}

std::optional<std::string> Args::optionalString(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) invalid(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_boolean()) invalid(key, v, "a boolean");
  return v.get<bool>();
}

std::optional<bool> Args::optionalBoolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) invalid(key, *v, "a boolean");
  return v->get<bool>();
}

namespace {
bool fitsInt64(const Json& v) {
  // Signed integers always fit. Unsigned integers fit only up to INT64_MAX: 9223372036854775808 is
  // unsigned and one above the limit, so it fails. Floating-point numbers, strings and all other
  // types fail.
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
}
}  // namespace

std::int64_t Args::integer(std::string_view key) const {
  const Json& v = require(key);
  if (!fitsInt64(v)) {
    // An unsigned integer that is too large gets an "invalid value" text naming the number. Every
    // other non-integer gets the "invalid type" text instead.
    if (v.is_number_unsigned()) {
      rejectValue(key, "invalid value: integer `" + v.dump() + "`, expected i64");
    }
    invalid(key, v, "i64");
  }
  return v.get<std::int64_t>();
}

std::optional<std::int64_t> Args::optionalInteger(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  // Looks the key up a second time through integer(key), so a present value gets exactly the same
  // checks and texts as the required form.
  return integer(key);
}

std::uint64_t Args::nonNegative(std::string_view key) const {
  const Json& v = require(key);
  // Unsigned JSON integers are returned as they are, so the whole u64 range is accepted.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Values built in code rather than parsed are signed even when not negative.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  // A negative integer such as -3 gets "invalid value: integer `-3`, expected u64". Floats,
  // strings and other types fall through to the type error below.
  if (v.is_number_integer()) {
    rejectValue(key, "invalid value: integer `" + v.dump() + "`, expected u64");
  }
  invalid(key, v, "u64");
}

std::optional<std::uint64_t> Args::optionalNonNegative(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return nonNegative(key);
}

std::vector<std::string> Args::stringArray(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) invalid(key, v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // The first non-string element rejects the whole array. The text names the array's key and
    // describes the offending element.
    if (!item.is_string()) invalid(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json& Args::value(std::string_view key) const {
  const Json& v = require(key);
  // A key that is present but null is reported as a type error, not as a missing key.
  if (v.is_null()) invalid(key, v, "a value");
  return v;
}

const Json& Args::object(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_object()) invalid(key, v, "a map");
  return v;
}

const Json& Args::array(std::string_view key) const {
  const Json& v = require(key);
  if (!v.is_array()) invalid(key, v, "a sequence");
  return v;
}

const Json* Args::optionalValue(std::string_view key) const {
  const Json* v = find(key);
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace qaymora::bridge
