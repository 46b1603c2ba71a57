#pragma once
// Whether the only OpenGL this machine offers the web engine is a software
// rasteriser (no GPU: virtual machines, remote desktops, Xvfb). There the
// engine's accelerated compositing draws every layer through that rasteriser
// on several threads at once, which is slow to start and was seen to crash
// the web process under a burst of updates; drawing without it is both
// quicker and steady.
#include <filesystem>
#include <string_view>

namespace zun {

// `dri_folder` holds the kernel's render nodes ("renderD128", …); a node the
// process cannot open counts as absent, as Mesa then falls back to software.
// `always_software` is LIBGL_ALWAYS_SOFTWARE (empty when unset).
bool only_software_gl(const std::filesystem::path& dri_folder, std::string_view always_software);

// The same for this machine ("/dev/dri" and the environment).
bool only_software_gl();

}  // namespace zun
