// Helpers shared by the fuzz targets: a private scratch folder, file bytes,
// and a failure that stops the fuzzer with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "VeskData.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A folder of this process's own, on a memory file system where there is one.
inline std::string ScratchPath(const char* name) {
    // Never destroyed, so the removal at exit can still name it.
    static const std::string* dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* d = new std::string(std::string(base) + "/vesk_fuzz_" + std::to_string(getpid()));
        std::error_code error;
        std::filesystem::create_directories(*d, error);
        if (error) Fail("cannot make the scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchPath(""), ignored);
        });
        return d;
    }();
    return *dir + "/" + name;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the scratch file");
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fields and the name text up to its terminator.
inline bool SameEntry(const ColorEntry& a, const ColorEntry& b) {
    return a.word0 == b.word0 && a.word1 == b.word1 && a.byte0 == b.byte0 && a.byte1 == b.byte1 &&
           a.byte2 == b.byte2 && a.byte3 == b.byte3 && a.long0 == b.long0 && a.long1 == b.long1 &&
           a.long2 == b.long2 && a.long3 == b.long3 && std::strcmp(a.name, b.name) == 0;
}

// True when the entry still holds the 0x33 filling it was given.
inline bool Untouched(const ColorEntry& e) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&e);
    for (size_t i = 0; i < sizeof e; ++i) {
        if (p[i] != 0x33) return false;
    }
    return true;
}

}  // namespace fuzz
