/*
 * Registers the capture_screenshot command, which passes its mode to screenshot::run and turns
 * exceptions from it into failure records.
 */
#include "screenshot/commands.hpp"

#include "common/error.hpp"
#include "screenshot/capture.hpp"

namespace zun {

void register_screenshot_commands(CommandTable& table) {
  table.add({"capture_screenshot", CommandRun::task, [](const CommandArgs& args, const Injected&) -> JsonText {
               // Stands outside the try block, so an argument error leaves as an exception and not
               // as a record.
               const auto mode = args.required<std::string>("mode");
               // Past argument decoding every outcome is a record, never an error.
               try {
                 // The environment is read anew for each capture.
                 return screenshot::run(mode, screenshot::CaptureEnvironment::from_process());
               } catch (const std::exception& failure) {
                 return screenshot::failure_record(error_text(failure));
               }
             }});
}

}  // namespace zun
