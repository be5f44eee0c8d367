// Reads what the Windows resource tests look at in a PE image (a .dll or .exe): the subsystem and
// the resource tree. Malformed input throws, which fails the test that read it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvellan::windows_test {

std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t offset);

struct PeResource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

struct PeImage {
    std::uint16_t subsystem = 0;
    std::vector<PeResource> resources; // in the tree's order: by type, then id, then language
};

// Only numeric types and ids are read; a resource named by a string throws.
PeImage read_pe_image(std::span<const std::uint8_t> file);

} // namespace corvellan::windows_test
