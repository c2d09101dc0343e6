/*
 * Builds ZIP test inputs and tampers with them. write_zip_archive adds each member to a fresh
 * libzip archive in the given order. set_declared_size reads a written file whole, overwrites the
 * size of the matching local header and central directory entry using little-endian byte helpers,
 * and writes the file back. xml_parts_of_inputs gathers XML text from fixtures and fuzz data.
 */
#include "support/office_files.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/text.h"
#include "engine/zip.h"

namespace tallyleaf::testing {

namespace fs = std::filesystem;

void write_zip_archive(const fs::path& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("cannot create the test archive");
  for (const auto& [name, content] : members) {
    // libzip frees the copy once the archive is written.
    zip_source_t* src = nullptr;
    // An empty member gets a null buffer of length 0 with nothing to free; otherwise a malloc'd
    // copy is handed over with freeing turned on (last argument 1).
    if (content.empty()) {
      src = zip_source_buffer(z, nullptr, 0, 0);
    } else {
      void* copy = std::malloc(content.size());
      std::memcpy(copy, content.data(), content.size());
      src = zip_source_buffer(z, copy, content.size(), 1);
    }
    // When a source or an add fails, the archive is discarded unwritten before the throw.
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(z);
      throw std::runtime_error("cannot add a member to the test archive");
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write the test archive");
}

namespace {

uint32_t le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) {
  // The bytes are promoted to int for the shift and OR, then narrowed back to 16 bits.
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               static_cast<unsigned char>(s[at + 1]) << 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void set_declared_size(const fs::path& path, const std::string& member, uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int patched = 0;
  // Every offset is tried as a possible signature, so each header whose name matches is patched,
  // however many there are.
  for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
    uint32_t sig = le32(bytes, i);
    if (sig == 0x04034b50 && i + 30 <= bytes.size()) {  // local header
      uint16_t n = le16(bytes, i + 26);
      if (bytes.compare(i + 30, n, member) == 0 && n == member.size()) {
        put32(bytes, i + 22, size);
        ++patched;
      }
    } else if (sig == 0x02014b50) {  // central directory entry
      uint16_t n = le16(bytes, i + 28);
      if (bytes.compare(i + 46, n, member) == 0 && n == member.size()) {
        put32(bytes, i + 24, size);
        ++patched;
      }
    }
  }
  // Fewer than two patches means either the local header or the central entry was not found; the
  // file is then left unchanged, since it is only rewritten below.
  if (patched < 2) throw std::runtime_error("member not found in the test archive");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> xml_parts_of_inputs() {
  std::vector<fs::path> files;
  for (const char* folder : {"office", "opendocument"}) {
    for (const auto& e : fs::directory_iterator(fs::path(TALLYLEAF_FIXTURES) / folder)) {
      files.push_back(e.path());
    }
  }
  for (const char* kind : {"corpus", "regressions"}) {
    for (const char* target : {"docx", "opendocument", "xml"}) {
      fs::path inputs = fs::path(TALLYLEAF_FUZZ_DATA) / kind / target;
      if (!fs::is_directory(inputs)) continue;
      for (const auto& e : fs::directory_iterator(inputs)) files.push_back(e.path());
    }
  }
  std::vector<std::string> parts;
  for (const fs::path& file : files) {
    if (!fs::is_regular_file(file)) continue;
    std::string bytes = read_file_bytes(file);
    if (!bytes.starts_with("PK")) {
      size_t start = 0;
      // Using <= lets a trailing NUL or an empty file yield one empty part: bytes "a" then NUL
      // give the parts "a" and "", and a file with no NUL gives one part holding all of it.
      while (start <= bytes.size()) {
        size_t end = std::min(bytes.find('\0', start), bytes.size());
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
      }
      continue;
    }
    try {
      ZipArchive archive(file);
      for (const std::string& name : archive.names()) {
        // Parts read before a damaged member throws are kept; the catch only drops the rest of
        // that archive.
        if (name.ends_with(".xml")) parts.push_back(archive.read(name));
      }
    } catch (const std::exception&) {
      // A damaged archive holds no part to compare.
    }
  }
  return parts;
}

}  // namespace tallyleaf::testing
