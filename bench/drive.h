// What both benchmark programs lay out and read: a plain-edition drive with
// a start list of a given length, and the median of a set of timings.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tessaron::bench {

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

// A drive whose entries have zeros behind every text, so that copying them
// whole, as the floor does, gives the same bytes as copying them as texts.
inline void lay_out(const std::string& drive, long entries) {
  mkdir(drive.c_str(), 0755);
  mkdir((drive + "/QVR").c_str(), 0755);
  write_file(drive + "/QVR/asver.ld4", "Tessaron\r\n4.2\r\n1\r\n");
  write_file(drive + "/QVR/LBL5.LD4", std::string(366, '\x01'));
  std::ofstream list(drive + "/QVR/STRTLIST.LD4", std::ios::binary);
  list.write("\x01\x00\x02\x00\x00", 5);
  for (long i = 0; i < entries; ++i) {
    char entry[107] = {};
    std::snprintf(entry, 31, "Entry %ld", i);
    std::snprintf(entry + 31, 3, "WP");
    std::snprintf(entry + 34, 3, "%02ld", i % 100);
    entry[37] = char(i & 0x7F);
    std::snprintf(entry + 38, 65, "C:\\TESS\\DOCS\\%ld", i);
    std::snprintf(entry + 103, 4, "DOC");
    list.write(entry, sizeof entry);
  }
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace tessaron::bench
