#pragma once
// Who may read what the program writes.
#include <sys/types.h>

#include <filesystem>

namespace zun {

// From here on, every file and folder the process creates (the web engine's
// helper processes included, which inherit the mask) is its owner's alone:
// the data folder holds the agents' index, which is nobody else's business.
// Call once, first thing, before any thread starts.
void keep_new_files_private();

// The file-creation mask the program was started with: the person's own
// choice for files they save where they like.
mode_t persons_file_mask();

// Creates the folder (and missing parents) owner-only, and takes back what
// others could reach of one that already exists.
void make_private_folder(const std::filesystem::path& folder);

}  // namespace zun
