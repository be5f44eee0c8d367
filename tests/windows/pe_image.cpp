/*
 * Parses just enough of a 64-bit PE image to report its subsystem and its numerically identified
 * resources. read_pe_image walks from the MZ header to the optional header and reads the section
 * table into Section records. It then hands the resource directory's RVA to ResourceTree, which
 * descends the type, id and language levels to each data entry and copies that resource's bytes.
 * Every field is read through read_le16 or read_le32, which check bounds against the file. Every
 * unexpected shape goes through require, which throws std::runtime_error.
 */
#include "pe_image.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvellan::windows_test {
namespace {

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("not a readable PE image: ") + what);
}

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_offset;
    std::uint32_t raw_size;
};

// Holds a view of the file without owning it, so the file's bytes must outlive the tree. root_ is
// the resource root's file offset, and every directory and entry offset is relative to it.
class ResourceTree {
public:
    ResourceTree(std::span<const std::uint8_t> file, std::vector<Section> sections, std::uint32_t root_rva)
        : file_(file), sections_(std::move(sections)), root_(file_offset(root_rva)) {}

    std::vector<PeResource> read() {
        std::vector<PeResource> resources;
        for_each_entry(root_, [&](std::uint32_t type, std::uint32_t type_dir) {
            // Nesting the three walks yields each resource as (type, id, language) in the tree's
            // order.
            for_each_entry(root_ + type_dir, [&](std::uint32_t id, std::uint32_t id_dir) {
                for_each_entry(root_ + id_dir, [&](std::uint32_t language, std::uint32_t data_entry) {
                    require((data_entry & 0x80000000u) == 0, "a fourth directory level");
                    const std::size_t entry = root_ + data_entry;
                    // The data entry's first word is an RVA, not a root-relative offset, so it
                    // goes through the section table; the second word is the size.
                    const std::size_t offset = file_offset(read_le32(file_, entry));
                    const std::uint32_t size = read_le32(file_, entry + 4);
                    // Keeps the copy below from reading past the end of the file.
                    require(offset + size <= file_.size(), "resource data past the end");
                    resources.push_back({type,
                                         id,
                                         static_cast<std::uint16_t>(language),
                                         {file_.begin() + static_cast<std::ptrdiff_t>(offset),
                                          file_.begin() + static_cast<std::ptrdiff_t>(offset + size)}});
                });
            });
        });
        return resources;
    }

private:
    // Calls visit(id, offset from the root) for each entry of the directory at `directory`.
    template <class Visit> void for_each_entry(std::size_t directory, Visit visit) {
        // A directory header counts its string-named entries at offset 12 and its id entries at
        // 14. The entries follow the 16-byte header, 8 bytes each.
        const std::size_t count = std::size_t{read_le16(file_, directory + 12)} + read_le16(file_, directory + 14);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = directory + 16 + 8 * i;
            const std::uint32_t name = read_le32(file_, entry);
            // A set high bit in the first word marks a string name, which this reader does not
            // support.
            require((name & 0x80000000u) == 0, "a resource named by a string");
            // The low 31 bits of the second word are the offset from the root; the high bit, which
            // flags a subdirectory, is masked off.
            visit(name, read_le32(file_, entry + 4) & 0x7fffffffu);
        }
    }

    // Accepts an RVA that falls within either the section's virtual or its raw extent. Example: a
    // section at RVA 0x2000 with raw offset 0x600 maps RVA 0x2010 to file offset 0x610.
    std::size_t file_offset(std::uint32_t rva) const {
        for (const Section& s : sections_) {
            if (rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size))
                return s.raw_offset + (rva - s.virtual_address);
        }
        require(false, "an address outside every section");
        return 0;
    }

    std::span<const std::uint8_t> file_;
    std::vector<Section> sections_;
    std::size_t root_;
};

} // namespace

std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // read_le32 builds on this, so its second call also checks that all four bytes lie inside the
    // span.
    require(offset + 2 <= bytes.size(), "a field past the end");
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return read_le16(bytes, offset) | std::uint32_t{read_le16(bytes, offset + 2)} << 16;
}

PeImage read_pe_image(std::span<const std::uint8_t> file) {
    require(read_le16(file, 0) == 0x5a4d, "no MZ header");
    // The 32-bit value at 0x3c gives the file offset of the PE signature.
    const std::size_t pe = read_le32(file, 0x3c);
    require(read_le32(file, pe) == 0x00004550, "no PE signature");
    // In the COFF header, the section count is at +2 and the optional header's size at +16; the
    // optional header starts 20 bytes in.
    const std::size_t coff = pe + 4;
    const std::uint16_t section_count = read_le16(file, coff + 2);
    const std::uint16_t optional_size = read_le16(file, coff + 16);
    const std::size_t optional = coff + 20;
    require(read_le16(file, optional) == 0x20b, "not a PE32+ (64-bit) image");

    PeImage image;
    // In the PE32+ optional header, the subsystem is the 16-bit field at offset 68.
    image.subsystem = read_le16(file, optional + 68);
    // PE32+: the data directories start at 112; the resource table is the third.
    const std::uint32_t directory_count = read_le32(file, optional + 108);
    require(directory_count > 2, "no resource directory entry");
    // Each data directory is 8 bytes (RVA, then size), so the third one's RVA is at 112 + 16 =
    // 128.
    const std::uint32_t resource_rva = read_le32(file, optional + 112 + 2 * 8);
    // A zero RVA means the image has no resources; the image is returned with only its subsystem.
    if (resource_rva == 0) return image;

    std::vector<Section> sections;
    for (std::size_t i = 0; i < section_count; ++i) {
        // Section headers follow the optional header at 40 bytes each. Their fields are read in
        // the order of Section's members: RVA at 12, virtual size at 8, raw offset at 20, raw size
        // at 16.
        const std::size_t header = optional + optional_size + 40 * i;
        sections.push_back({read_le32(file, header + 12), read_le32(file, header + 8), read_le32(file, header + 20),
                            read_le32(file, header + 16)});
    }
    image.resources = ResourceTree(file, std::move(sections), resource_rva).read();
    return image;
}

} // namespace corvellan::windows_test
