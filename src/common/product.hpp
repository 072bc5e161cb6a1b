/*
 * Holds the product's and maker's names in both languages, the application identifier, and the
 * version and product page. The last two are taken from the build-defined macros `QAYMORA_VERSION`
 * and `QAYMORA_PRODUCT_PAGE`, which must expand to string literals.
 */
#pragma once
// Product identity, in one place.
#include <string_view>

namespace qaymora {

inline constexpr std::string_view kProductNameEn = "Qaymora Pro 2027";
inline constexpr std::string_view kProductNameAr = "قيمورة برو 2027";
inline constexpr std::string_view kMakerEn = "Tarnix Soft";
inline constexpr std::string_view kMakerAr = "تارنكس سوفت";
inline constexpr std::string_view kAppVersion = QAYMORA_VERSION;
inline constexpr std::string_view kProductPage = QAYMORA_PRODUCT_PAGE;
inline constexpr std::string_view kAppIdentifier = "com.tarnixsoft.qaymorapro";

}  // namespace qaymora
