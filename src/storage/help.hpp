#pragma once
// Help pages and outside links. The pages are embedded (data/help); every help request writes
// them and their screenshots to the help folder and hands the page's file address to the
// system browser. Outside links go through the same hand-off, restricted to a few schemes.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qaymora::storage {

inline constexpr std::array<std::string_view, 5> kHelpTopics = {"index", "audit", "pillars",
                                                                "report", "settings"};
inline constexpr std::array<std::string_view, 2> kHelpLanguages = {"ar", "en"};
inline constexpr std::array<std::string_view, 5> kExternalPrefixes = {
    "http://", "https://", "mailto:", "tel:", "whatsapp://send?"};

// "settings.html" / "settings.en.html".
std::string helpPageFileName(std::string_view topic, std::string_view lang);
// The local folder (or, without one, the temporary folder) / qaymora-pro / help.
std::filesystem::path helpFolder(const platform::Paths& paths);
// file:// address of a path, bytes outside [A-Za-z0-9-._~/:] percent-encoded.
std::string fileAddress(const std::string& pathText, std::string_view section);

// Writes every page and screenshot, opens the page and answers the address opened.
std::string openHelp(const platform::Paths& paths, platform::Launcher& launcher,
                     std::string_view page, std::string_view section, std::string_view lang);
void openExternal(platform::Launcher& launcher, std::string_view url);
bool isProtocolRegistered(platform::Launcher& launcher, std::string_view scheme);

}  // namespace qaymora::storage
