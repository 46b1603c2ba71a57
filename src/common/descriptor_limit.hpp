#pragma once
// How many files the program may have open at once.

namespace zun {

// Raises the soft limit on open descriptors to the hard one: the desktop
// starts programs with a soft limit far below what the system allows, and a
// person attaching a thousand files, while the web engine holds its own, must
// not run into it. Nothing changes where the hard limit is the soft one.
void raise_descriptor_limit();

}  // namespace zun
