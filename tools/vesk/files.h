// What the tool asks of the file system itself, before and after it hands a
// file to the library: whether a path is a data file it may read, reading
// one within its size, and writing an output file whole or not at all. Why
// an open or a save failed is the library's to say (VeskLastError).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "format/layout.h"

namespace vesktool {

// The largest file the library reads.
constexpr uint64_t kMaxDataFile = veskdata::kMaxFileSize;

// Empty when path is a regular file within the library's limit; otherwise
// why it is not a data file ("a folder", "a FIFO", "over 2 GiB"...).
std::string NotADataFile(const std::string& path);

// Reads a regular file whole, at most max bytes. Empty error on success.
std::string ReadWhole(const std::string& path, uint64_t max, std::string* bytes);

// True when both paths lead to one file (through any name or link).
bool SameFile(const std::string& a, const std::string& b);

// Writes content to path through a new file beside it, renamed into place,
// so that a failed write leaves no half file, and a stop none at all
// (stop.h). Empty error on success.
std::string WriteWhole(const std::string& path, const std::string& content);

// The same for a writer that fills a file by its name: write gets the new
// file's name (the file exists, empty) and answers an empty error on success.
std::string WriteThrough(const std::string& path, const std::function<std::string(const std::string& temp)>& write);

}  // namespace vesktool
