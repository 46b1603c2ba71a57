#pragma once
// The script injected at document start in the top frame of our page: it
// defines window.__ZUN_IPC__ and carries the per-load token.
#include <string>
#include <string_view>

namespace zun {

inline constexpr std::string_view kBridgeHandlerName = "zun";

std::string bridge_script(std::string_view token);

// A fresh random token (hex).
std::string new_bridge_token();

// The body of the function that hands queued events to the page's listeners,
// in order, called with the arguments of pack_event_batch. One body for every
// call: the page compiles it once, where a script with the payloads written
// in would be compiled afresh for each microphone frame. A payload that does
// not parse is reported and skipped; the events after it still arrive.
inline constexpr std::string_view kEventBatchDispatchBody =
    "const ipc=window.__ZUN_IPC__;if(!ipc)return;"
    "for(let i=0;i<count;i++){const one=batch[i];let payload;"
    "try{payload=JSON.parse(one.payload);}catch(failure){console.error(failure);continue;}"
    "ipc.__dispatch(one.event,payload);}";

}  // namespace zun
