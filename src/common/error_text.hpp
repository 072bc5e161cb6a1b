#pragma once
// The words of a failure, made at the edge in the language of one output: one catalogue per
// language (error_text_ar.cpp, error_text_en.cpp), a template per code whose {name} marks are
// the error's parameters and {cause} the text of the failure it wraps.
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace qaymora {

// "ar" picks the Arabic catalogue, anything else the English one.
std::string_view errorTemplate(ErrorCode code, std::string_view language);
std::string errorText(const Error& error, std::string_view language);

}  // namespace qaymora
