// Access lists and extended attributes as the kernel stores them, to plant
// on a file and read back. Linux only.
#pragma once

#include <sys/xattr.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/fixture.h"

namespace access_list {

// An access ACL: a version, then (tag, permissions, id) entries in the order
// of their tags. The owner may read and write; others nothing.
inline fixture::Bytes Access(uint32_t user, uint16_t userPermissions, uint16_t groupPermissions, uint16_t mask) {
    fixture::Bytes acl;
    const auto le = [&acl](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
        le(tag, 2);
        le(permissions, 2);
        le(id, 4);
    };
    le(2, 4);
    entry(0x01, 6, 0xFFFFFFFF);                 // owner rw
    entry(0x02, userPermissions, user);         // that user
    entry(0x04, groupPermissions, 0xFFFFFFFF);  // the group
    entry(0x10, mask, 0xFFFFFFFF);              // mask
    entry(0x20, 0, 0xFFFFFFFF);                 // others nothing
    return acl;
}

// The attribute's value, or nothing when the file has none.
inline std::optional<fixture::Bytes> Attribute(const std::string& path, const char* name) {
    fixture::Bytes value(4096);
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<size_t>(n));
    return value;
}

}  // namespace access_list
