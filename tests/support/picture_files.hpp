#pragma once
// Pictures that tests make rather than ship.
#include <filesystem>
#include <string>

#include "support/desktop.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {

// A white 1-bit PNG of `width` × `height`: a few kilobytes that decode to as
// many pixels as the header says.
inline std::string blank_png(int width, int height, const std::filesystem::path& where) {
  const std::string script =
      "import struct, sys, zlib\n"
      "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
      "def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
      "row = b'\\0' + b'\\xff' * ((w + 7) // 8)\n"
      "body = zlib.compress(row * h, 9)\n"
      "open(sys.argv[3], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))"
      " + chunk(b'IDAT', body) + chunk(b'IEND', b''))\n";
  tool_output({"/usr/bin/python3", "-c", script, std::to_string(width), std::to_string(height), where.string()}, 60s);
  return read_text(where);
}

}  // namespace zun::test
