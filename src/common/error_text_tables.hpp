#pragma once
// The two catalogues behind errorText, one function per language.
#include <string_view>

#include "common/error.hpp"

namespace qaymora::error_text {

std::string_view arabic(ErrorCode code);
std::string_view english(ErrorCode code);

}  // namespace qaymora::error_text
