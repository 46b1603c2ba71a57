#pragma once
// read_file_chunk, write_file_chunk, hash_file_sha256, save_artifact_file,
// choose_save_target, discard_file_write, choose_attachment_files, hold_file and
// let_go_of_file.
#include "commands/command_table.hpp"

namespace zun {

void register_fs_stream_commands(CommandTable& table);

}  // namespace zun
