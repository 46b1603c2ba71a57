/*
 * Turns the page's requests into calls on one shared hub: small JSON commands, and two addresses
 * that carry raw bytes. Each handler holds its own share of the hub, which therefore lives as long
 * as they do. A write through the address ends in the same send() as link_send, so both draw on
 * one sequence of numbers per link.
 */
#include "agent_link/commands.hpp"

#include <charconv>

#include "agent_link/limits.hpp"
#include "common/base64.hpp"
#include "common/error.hpp"

namespace zun::agent_link {
namespace {

// The whole text must be digits that fit 64 bits: for "12a" from_chars stops at the "a", short of
// the end, and the number is refused.
std::uint64_t whole_number(const PageQuery& query, std::string_view name) {
  const auto found = query.find(name);
  std::uint64_t value = 0;
  if (found == query.end()) throw Error("missing " + std::string(name));
  const std::string& text = found->second;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) throw Error("invalid " + std::string(name));
  return value;
}

}  // namespace

// The nonce goes in as it stands, without JSON escaping, so the caller checks it first. Bytes 1,
// 2, 3 under the nonce "AAAA" give {"t":"e","n":"AAAA","c":"AQID"}.
std::string envelope_text(std::string_view nonce_base64url, std::span<const std::uint8_t> sealed) {
  std::string text = R"({"t":"e","n":")";
  text += nonce_base64url;
  text += R"(","c":")";
  text += base64url_encode(sealed);
  text += R"("})";
  return text;
}

void register_agent_link_commands(CommandTable& table, std::shared_ptr<LinkHub> hub) {
  table.add({"link_open", CommandRun::sync, [hub](const CommandArgs& args, const Injected&) {
               hub->open(args.required<std::uint64_t>("link"), args.required<std::string>("url"));
               return JsonText();
             }});
  table.add({"link_send", CommandRun::sync, [hub](const CommandArgs& args, const Injected&) {
               hub->send(args.required<std::uint64_t>("link"), args.required<std::uint64_t>("seq"),
                         args.required<std::string>("text"));
               return JsonText();
             }});
  table.add({"link_close", CommandRun::sync, [hub](const CommandArgs& args, const Injected&) {
               const auto code = args.optional<std::uint32_t>("code");
               // Checked while still 32 bits wide: narrowed first, 66536 would pass as 1000.
               if (code && (*code < 1000 || *code > 4999)) args.fail("code", "a close code is 1000 to 4999");
               hub->close(args.required<std::uint64_t>("link"),
                          code ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*code)) : std::nullopt,
                          args.optional<std::string>("reason").value_or(""));
               return JsonText();
             }});
  table.add({"link_release", CommandRun::sync, [hub](const CommandArgs& args, const Injected&) {
               hub->release_frame(args.required<std::uint64_t>("frame"));
               return JsonText();
             }});
}

std::vector<PageEndpoint> agent_link_endpoints(std::shared_ptr<LinkHub> hub) {
  return {
      {.path = "/@link-frame",
       .most_body_bytes = 0,
       .answer = [hub](const PageQuery& query, const Bytes&) { return hub->take_frame(whole_number(query, "frame")); }},
      {.path = "/@link-write",
       .most_body_bytes = kMaxOutgoingBytesPerLink,
       .answer =
           [hub](const PageQuery& query, const Bytes& body) -> GBytes* {
             // Decoded just to test it; the envelope takes the text as it came.
             const auto nonce = query.find("nonce");
             if (nonce == query.end() || !base64url_decode(nonce->second)) throw Error("invalid nonce");
             hub->send(whole_number(query, "link"), whole_number(query, "seq"), envelope_text(nonce->second, body));
             // The answer is JSON's null, given once the envelope is handed to the hub, not when
             // it has been sent.
             return g_bytes_new_static("null", 4);
           }},
  };
}

}  // namespace zun::agent_link
