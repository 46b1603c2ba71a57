#pragma once
// Pictures that tests make rather than ship.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/desktop.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {

// The start of a Python script that writes a PNG: its modules and a chunk with its length and check sum.
inline constexpr std::string_view kPngScriptPrelude =
      "import struct, sys, zlib\n"
      "def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n";

// The file `script` writes at `where`, given `arguments` before that path.
inline std::string written_by_python(const std::string& script, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& where) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(where.string());
  tool_output(argv, 60s);
  return read_text(where);
}

// A white 1-bit PNG of `width` × `height`: a few kilobytes that decode to as
// many pixels as the header says.
inline std::string blank_png(int width, int height, const std::filesystem::path& where) {
  const std::string script = std::string(kPngScriptPrelude) +
      "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
      "row = b'\\0' + b'\\xff' * ((w + 7) // 8)\n"
      "body = zlib.compress(row * h, 9)\n"
      "open(sys.argv[3], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))"
      " + chunk(b'IDAT', body) + chunk(b'IEND', b''))\n";
  return written_by_python(script, {std::to_string(width), std::to_string(height)}, where);
}

// A 1-bit animated PNG of `frames` frames of `side` × `side`, each a band at
// another height (the first at `first_band`, so animations can differ):
// small as a file, and every frame a whole canvas once decoded.
inline std::string animated_png(int side, int frames, const std::filesystem::path& where, int first_band = 0) {
  const std::string script = std::string(kPngScriptPrelude) +
      "side, frames, first = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
      "def rows(n):\n"
      "  white, black = b'\\0' + b'\\xff' * ((side + 7) // 8), b'\\0' + b'\\0' * ((side + 7) // 8)\n"
      "  band = (first + n * 7) % side\n"
      "  return zlib.compress(b''.join(black if band <= y < band + 40 else white for y in range(side)), 9)\n"
      "out = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 1, 0, 0, 0, 0))\n"
      "out += chunk(b'acTL', struct.pack('>II', frames, 0))\n"
      "seq = 0\n"
      "for n in range(frames):\n"
      "  out += chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, side, side, 0, 0, 1, 10, 0, 0)); seq += 1\n"
      "  if n == 0: out += chunk(b'IDAT', rows(n))\n"
      "  else: out += chunk(b'fdAT', struct.pack('>I', seq) + rows(n)); seq += 1\n"
      "open(sys.argv[4], 'wb').write(out + chunk(b'IEND', b''))\n";
  return written_by_python(script, {std::to_string(side), std::to_string(frames), std::to_string(first_band)}, where);
}

}  // namespace zun::test
