#pragma once

// A minimal ZIP writer for unit tests: stored entries with chosen names, declared sizes,
// creator systems and external attributes, so that tests can build the hostile archives
// that ordinary tools refuse to make.

#include <cstdint>
#include <string>
#include <vector>

namespace fq::lab::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  int64_t declared = -1;  ///< declared uncompressed size; -1: the data's length
  uint8_t opsys = 3;      ///< creator system: 3 Unix, 0 MS-DOS
  uint32_t external = 0;  ///< external attributes; 0: a plain file or directory mode
};

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string BuildZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(e.data);
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    const uint32_t declared = e.declared < 0 ? size : static_cast<uint32_t>(e.declared);
    uint32_t external = e.external;
    if (external == 0 && e.opsys == 3) {
      external = (e.name.ends_with("/") ? 0040755u : 0100644u) << 16;
    }
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, declared);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;

    Put32(central, 0x02014b50);
    Put16(central, (static_cast<uint32_t>(e.opsys) << 8) | 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, declared);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, external);
    Put32(central, offset);
    central += e.name;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, cd_offset);
  Put16(out, 0);
  return out;
}

/// The files of a small valid lab.
inline std::vector<ZipEntry> ValidLabEntries() {
  return {
      {"pyproject.toml", "[project]\nname = \"lab\"\n"},
      {"README.en.md", "# Lab\n"},
      {"README.zh-CN.md", "# 实验\n"},
      {"starter/", ""},
      {"starter/app.py", "def add(a, b):\n    raise NotImplementedError\n"},
      {"solution/app.py", "def add(a, b):\n    return a + b\n"},
      {"tests/test_app.py", "def test_add():\n    assert True\n"},
      {"scenario-packs/pack-1/cases.json", "[1, 2]\n"},
  };
}

}  // namespace fq::lab::testing
