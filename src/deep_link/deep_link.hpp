#pragma once
// Links of the program's own scheme: which ones are pairing links, and
// handing an accepted one to the main window's page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"

namespace zun {

inline constexpr const char* kDeepLinkEvent = "zun://deep-link";

// The link as the URL parser writes it when `text` parses as a URL of the
// scheme "zun" (any letter case), else nullopt.
std::optional<std::string> parse_zun_url(std::string_view text);

// The link text when it is a pairing link (host exactly "pair" or "connect").
std::optional<std::string> accepted_pairing_link(std::string_view text);

// Raises the main window and sends an accepted link to its page (held until
// the page listens); anything else is dropped without a word.
void deep(AppHandle& app, std::string_view url);

// A link given as the one and only argument after the program name.
std::optional<std::string> link_argument(const std::vector<std::string>& argv);

}  // namespace zun
