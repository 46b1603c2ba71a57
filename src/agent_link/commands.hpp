#pragma once
// The page's commands for the agents' links, and the two addresses of its
// scheme through which a large frame's bytes come and a sealed envelope's go.
#include <memory>

#include "agent_link/link_hub.hpp"
#include "commands/command_table.hpp"
#include "shell/page_scheme.hpp"

namespace zun::agent_link {

// The event every link's news reaches the window "main" under.
inline constexpr const char* kLinkEvent = "zun://link";

// link_open {link, url}, link_send {link, seq, text}, link_close {link, code?, reason?}, link_release {frame}.
void register_agent_link_commands(CommandTable& table, std::shared_ptr<LinkHub> hub);

// "/@link-frame?frame=<n>": a fetched frame's bytes, once.
// "/@link-write?link=<n>&seq=<n>&nonce=<base64url>": a PUT of a sealed
// envelope's bytes, written on the link as the envelope's text.
std::vector<PageEndpoint> agent_link_endpoints(std::shared_ptr<LinkHub> hub);

// The envelope's text the page would write for these bytes.
std::string envelope_text(std::string_view nonce_base64url, std::span<const std::uint8_t> sealed);

}  // namespace zun::agent_link
