// Reads a version resource as its tree of blocks: each has a key, a binary or text value and
// children (the fixed file information, "StringFileInfo" with its tables, "VarFileInfo").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvellan::windows_test {

struct VersionBlock {
    std::string key;                 // UTF-16 in the resource; the keys read here are ASCII
    bool is_text = false;            // a text value (wType 1) rather than binary data
    std::vector<std::uint8_t> value; // the value's bytes, a text's UTF-16 included
    std::vector<VersionBlock> children;

    // A text value without its terminating NULs, narrowed to ASCII ('?' for anything else).
    std::string text() const;
};

VersionBlock read_version_info(std::span<const std::uint8_t> resource);

} // namespace corvellan::windows_test
