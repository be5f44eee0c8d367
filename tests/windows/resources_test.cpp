// The Windows resources as the build compiled and linked them: read back from each Windows image
// the build made (the resource-only DLL, and the windowed probe when mingw-w64's compiler is there).
#include "pe_image.hpp"
#include "version_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace corvellan::windows_test {
namespace {

namespace fs = std::filesystem;

// Standard Windows resource type numbers, compared with PeResource::type.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws rather than returning an empty file, so a missing image fails the test that needs it.
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

// The resource DLL is always tested; the probe is added only when the build set a non-empty path
// for it.
std::vector<fs::path> built_images() {
    std::vector<fs::path> images{CORVELLAN_WINDOWS_RESOURCE_DLL};
    if (std::string probe = CORVELLAN_WINDOWS_RESOURCE_PROBE; !probe.empty()) images.emplace_back(probe);
    return images;
}

class WindowsResources : public ::testing::TestWithParam<fs::path> {
protected:
    // Parsing happens before every test. A malformed image throws, and that throw fails the test.
    void SetUp() override { image_ = read_pe_image(read_file(GetParam())); }

    // Returns pointers into image_.resources, in the tree's order; they stay valid while image_ is
    // unchanged.
    std::vector<const PeResource*> of_type(std::uint32_t type) const {
        std::vector<const PeResource*> found;
        for (const PeResource& r : image_.resources)
            if (r.type == type) found.push_back(&r);
        return found;
    }

    // Returns nullptr when no icon has that id, so callers must assert before dereferencing.
    const PeResource* icon(std::uint32_t id) const {
        for (const PeResource* r : of_type(rt_icon))
            if (r->id == id) return r;
        return nullptr;
    }

    PeImage image_;
};

// Returns the first child with that key, or nullptr.
const VersionBlock* child(const VersionBlock& block, const std::string& key) {
    for (const VersionBlock& c : block.children)
        if (c.key == key) return &c;
    return nullptr;
}

TEST_P(WindowsResources, HoldOnlyLanguageNeutralResources) {
    ASSERT_FALSE(image_.resources.empty());
    // Every resource must carry language 0, the language-neutral one.
    for (const PeResource& r : image_.resources) EXPECT_EQ(r.language, 0) << "type " << r.type << " id " << r.id;
}

TEST_P(WindowsResources, VersionResourceHasTheNumericVersionsAndTheApplicationFileType) {
    const auto versions = of_type(rt_version);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]->id, 1u);
    const VersionBlock root = read_version_info(versions[0]->data);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The fixed file information is thirteen 32-bit fields, 52 bytes.
    ASSERT_EQ(root.value.size(), 52u);
    const std::span<const std::uint8_t> fixed = root.value;
    EXPECT_EQ(read_le32(fixed, 0), 0xfeef04bdu);
    // 1.0.2.0: major and minor in the high word, patch and build in the low word.
    EXPECT_EQ(read_le32(fixed, 8), 0x00010000u);
    EXPECT_EQ(read_le32(fixed, 12), 0x00020000u);
    // Offsets 16 and 20 repeat that layout for the product version, so both versions must match.
    EXPECT_EQ(read_le32(fixed, 16), 0x00010000u);
    EXPECT_EQ(read_le32(fixed, 20), 0x00020000u);
    // Offset 28 holds the file flags; offset 24, the flags mask, is not checked.
    EXPECT_EQ(read_le32(fixed, 28), 0u) << "file flags: no debug, pre-release or patched build";
    // Offset 36 holds the file type; offset 32, the OS field, is skipped.
    EXPECT_EQ(read_le32(fixed, 36), 1u) << "file type: application";
}

TEST_P(WindowsResources, VersionResourceHasOneNeutralStringTableWithTheFiveTexts) {
    // .at(0) throws when there is no version resource, so this test fails instead of reading an
    // empty vector.
    const VersionBlock root = read_version_info(of_type(rt_version).at(0)->data);
    const VersionBlock* strings = child(root, "StringFileInfo");
    ASSERT_TRUE(strings);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionBlock& table = strings->children[0];
    // The table key is eight hex digits, language then code page: 0000 and 04b0, which is 1200,
    // the values checked in the translation below.
    EXPECT_EQ(table.key, "000004b0");

    std::vector<std::pair<std::string, std::string>> values;
    for (const VersionBlock& value : table.children) {
        EXPECT_TRUE(value.is_text) << value.key;
        values.emplace_back(value.key, value.text());
    }
    // Compared as an ordered list, so the strings must also appear in this order.
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"CompanyName", "corvellan"},
                                                                        {"FileDescription", "Corvellan"},
                                                                        {"FileVersion", "1.0.1"},
                                                                        {"ProductName", "Corvellan"},
                                                                        {"ProductVersion", "1.0.1"}}));

    // The translation list names the same language and code page as the table.
    const VersionBlock* var = child(root, "VarFileInfo");
    ASSERT_TRUE(var);
    const VersionBlock* translation = child(*var, "Translation");
    ASSERT_TRUE(translation);
    // One translation entry: a 16-bit language followed by a 16-bit code page.
    ASSERT_EQ(translation->value.size(), 4u);
    EXPECT_EQ(read_le16(translation->value, 0), 0x0000);
    EXPECT_EQ(read_le16(translation->value, 2), 1200);
}

struct IcoImage {
    int size;
    std::vector<std::uint8_t> data;
};

// Reads the source ICO file. Its image count is at offset 4, and its 16-byte directory entries
// start at 6. In each entry, a width byte of 0 means 256, the image's size is at +8 and its file
// offset at +12.
std::vector<IcoImage> images_of_icon_file() {
    const auto ico = read_file(fs::path(CORVELLAN_SOURCE_DIR) / "icons/icon.ico");
    std::vector<IcoImage> images;
    for (std::size_t i = 0; i < read_le16(ico, 4); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t size = read_le32(ico, entry + 8);
        const std::size_t offset = read_le32(ico, entry + 12);
        images.push_back({ico[entry] == 0 ? 256 : ico[entry],
                          {ico.begin() + static_cast<std::ptrdiff_t>(offset),
                           ico.begin() + static_cast<std::ptrdiff_t>(offset + size)}});
    }
    return images;
}

TEST_P(WindowsResources, IconGroupHoldsFourImagesOfTheIconFile) {
    const auto groups = of_type(rt_group_icon);
    ASSERT_EQ(groups.size(), 1u);
    // The group resource has a 6-byte header with its type at 2 and its count at 4. Its 14-byte
    // entries keep the width at 0, bits per pixel at 6 and byte size at 8, and put the icon
    // resource id at 12, where an ICO entry has a file offset.
    const std::span<const std::uint8_t> group = groups[0]->data;
    EXPECT_EQ(read_le16(group, 2), 1) << "an icon group, not a cursor group";
    const std::size_t count = read_le16(group, 4);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(of_type(rt_icon).size(), 4u);

    const std::vector<IcoImage> expected = images_of_icon_file();
    ASSERT_EQ(expected.size(), 4u);
    std::vector<int> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 14 * i;
        const int size = group[entry] == 0 ? 256 : group[entry];
        sizes.push_back(size);
        EXPECT_EQ(read_le16(group, entry + 6), 32) << size << ": bits a pixel";
        const PeResource* image = icon(read_le16(group, entry + 12));
        ASSERT_TRUE(image) << size;
        EXPECT_EQ(read_le32(group, entry + 8), image->data.size()) << size;
        // Group entry i is matched with ICO entry i, so both the order and the bytes must agree.
        EXPECT_TRUE(image->data == expected.at(i).data) << size << ": not the image of icons/icon.ico";

        const std::span<const std::uint8_t> bytes = image->data;
        if (size == 256) {
            ASSERT_GE(bytes.size(), 24u);
            // The PNG signature is followed by the IHDR chunk's length and then its type at 12.
            // The big-endian width and height end at bytes 19 and 23; only their low two bytes are
            // read, which is enough for 256.
            EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0) << "the 256-pixel image is a PNG";
            EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
            EXPECT_EQ(bytes[18] << 8 | bytes[19], 256) << "PNG width";
            EXPECT_EQ(bytes[22] << 8 | bytes[23], 256) << "PNG height";
        } else {
            // A BITMAPINFOHEADER whose height counts the colour rows and the mask rows.
            EXPECT_EQ(read_le32(bytes, 0), 40u) << size;
            EXPECT_EQ(read_le32(bytes, 4), static_cast<std::uint32_t>(size));
            EXPECT_EQ(read_le32(bytes, 8), static_cast<std::uint32_t>(2 * size));
            EXPECT_EQ(read_le16(bytes, 14), 32) << size << ": a 32-bit bitmap";
        }
    }
    // The sizes must also come in this order in the group.
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 128, 256}));
}

TEST_P(WindowsResources, ManifestDependsOnVersionSixOfTheCommonControls) {
    const auto manifests = of_type(rt_manifest);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0]->id, 1u) << "the id the loader reads for a program";
    const std::string xml(manifests[0]->data.begin(), manifests[0]->data.end());

    // Captures the attributes of the first dependency's assemblyIdentity, up to its "/>".
    const std::regex dependency(R"(<dependency>\s*<dependentAssembly>\s*<assemblyIdentity\s([^>]*)/>)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(xml, match, dependency)) << xml;
    const std::string identity = match[1];
    std::map<std::string, std::string> attributes;
    // Reads only double-quoted attribute values.
    const std::regex attribute(R"#((\w+)="([^"]*)")#");
    for (auto it = std::sregex_iterator(identity.begin(), identity.end(), attribute); it != std::sregex_iterator();
         ++it)
        attributes[(*it)[1]] = (*it)[2];
    // A map comparison ignores attribute order but fails on any extra, missing or changed
    // attribute.
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"type", "win32"},
                                                              {"name", "Microsoft.Windows.Common-Controls"},
                                                              {"version", "6.0.0.0"},
                                                              {"processorArchitecture", "*"},
                                                              {"publicKeyToken", "6595b64144ccf1df"},
                                                              {"language", "*"}}));
}

// Names each instantiation after the image's file stem, so a failure shows which image it came
// from.
INSTANTIATE_TEST_SUITE_P(BuiltImages, WindowsResources, ::testing::ValuesIn(built_images()),
                         [](const auto& param_info) { return param_info.param.stem().string(); });

// Built as a windowed program, not a console one, so that starting it opens no console.
TEST(ResourceProbe, IsAWindowedProgram) {
    const std::string probe = CORVELLAN_WINDOWS_RESOURCE_PROBE;
    // An empty probe path means no probe was built, and the test is skipped instead of failing.
    if (probe.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-gcc is not installed";
    // Subsystem 2 is the Windows GUI subsystem.
    EXPECT_EQ(read_pe_image(read_file(probe)).subsystem, 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
}

} // namespace
} // namespace corvellan::windows_test
