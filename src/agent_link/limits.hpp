#pragma once
// The bounds of the agents' links held by the core.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zun::agent_link {

// The largest frame an agent may send: a 16 MiB file inline as base64
// (22,369,624 characters) with its members, sealed (the text and a 16-byte
// tag) and written as base64url in an envelope, is about 29.9 MB. A frame
// over this is refused by its header, before its payload is read (close 1009).
inline constexpr std::size_t kMaxIncomingFrameBytes = 32u * 1024 * 1024;

// A frame at least this long is not put in an event: the page fetches its
// bytes, which are handed over without a copy.
inline constexpr std::size_t kFetchedFrameBytes = 256u * 1024;

// Frames kept for the page to fetch, per link: a page that does not fetch
// them costs its link, never the core's memory.
inline constexpr std::size_t kMaxFetchedBytesPerLink = 2 * kMaxIncomingFrameBytes;

// How long an agent that sends faster than the page takes its frames (a
// large download from a fast host) is held back, reading nothing, before the
// page is taken to have stopped fetching.
inline constexpr std::chrono::seconds kFetchPatience{20};

// What the page may have written and the link not yet sent, per link and in
// sum: an upload keeps a few MiB waiting, a message with a 16 MiB file 30 MB.
inline constexpr std::size_t kMaxOutgoingBytesPerLink = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxOutgoingBytesInSum = 128u * 1024 * 1024;

// How soon the page hears how far a link has got with what it wrote: soon
// while bytes wait or much was written, at leisure for a little.
inline constexpr std::chrono::milliseconds kProgressSoon{50};
inline constexpr std::chrono::milliseconds kProgressLeisurely{500};
inline constexpr std::size_t kProgressSoonBytes = 8u * 1024;

// A link whose waiting bytes have not moved for this long is given up (close
// kCloseStalled, "link_stalled"): the host stopped reading, or reads so
// slowly that one upload chunk takes longer, and what the page wrote after
// the bytes ahead of it would wait as long. The page opens the link again.
inline constexpr std::chrono::milliseconds kStalledAfter{10'000};
inline constexpr std::uint16_t kCloseStalled = 4008;

// The kernel's send buffer of a link: small, so that what waits is counted
// here, where the page sees it, and not hidden in the kernel.
inline constexpr int kSendBufferBytes = 256 * 1024;

}  // namespace zun::agent_link
