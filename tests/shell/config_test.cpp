/*
 * Checks the shell's built-in configuration: semantic-version parsing and ordering, and the
 * identity, window, security and updater entries that built_in_config derives from build settings.
 * It also checks the package info, and that the default window icon matches the 16-pixel image
 * inside icons/icon.ico. Small helpers read files, decode base64 with libsodium and read
 * little-endian words, so the tests can take the icon file and the updater key apart byte by byte.
 */
#include "shell/config.hpp"

#include "config/build_settings.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvellan::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty vector, which the icon test's size
// check then rejects.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Decoded base64 is never longer than its text, so the text's length is enough room; the
    // vector is then shrunk to the decoded size libsodium reports.
    std::vector<unsigned char> bytes(text.size());
    std::size_t size = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Little-endian: the bytes 40,0,0,0 give 40. The top byte is widened to 32 bits before its
    // 24-bit shift so that the shift is not done in a signed int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(SemanticVersion, ParsesThreeNumbersWithOptionalLabels) {
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> version;
    };
    // Leading zeros are refused in the core and in numeric pre-release identifiers (01, rc.01) but
    // allowed in alphanumeric ones (0a) and in build metadata (007). Empty identifiers, too few or
    // too many parts, prefixes, spaces and a core number too big to hold all fail.
    const Case cases[] = {
        {"1.0.2", SemanticVersion{1, 0, 2}},
        {"0.0.0", SemanticVersion{0, 0, 0}},
        {"10.20.30", SemanticVersion{10, 20, 30}},
        {"1.0.2-beta.1", SemanticVersion{1, 0, 2}},
        {"1.0.2+build.5", SemanticVersion{1, 0, 2}},
        {"1.0.2-rc.1+sha.abc", SemanticVersion{1, 0, 2}},
        {"1.0", std::nullopt},
        {"1.0.2.0", std::nullopt},
        {"01.0.2", std::nullopt},
        {"1.0.-2", std::nullopt},
        {"1.0.2-", std::nullopt},
        {"1.0.2-a..b", std::nullopt},
        {"1.0.2-rc.01", std::nullopt},
        {"1.0.2-0.0a", SemanticVersion{1, 0, 2}},
        {"1.0.2-rc.0-1", SemanticVersion{1, 0, 2}},
        {"1.0.2+build.007", SemanticVersion{1, 0, 2}},
        {"1..2", std::nullopt},
        {" 1.0.2", std::nullopt},
        {"v1.0.2", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.version) << '"' << c.text << '"';
    EXPECT_LT(*parse_semantic_version("1.0.1"), *parse_semantic_version("1.0.2"));
    // Ordering is numeric part by part, not textual: 9 is below 10.
    EXPECT_LT(*parse_semantic_version("1.9.9"), *parse_semantic_version("1.10.0"));
}

// The pre-release identifiers come back as written, in order; the build metadata never does.
TEST(SemanticVersion, PartsKeepThePreReleaseIdentifiersAndDropTheBuild) {
    struct Case {
        std::string_view text;
        std::vector<std::string> pre_release;
    };
    const Case cases[] = {
        {"1.0.2", {}},
        {"1.0.2+build-1", {}},
        {"1.0.2-rc.1+build.7", {"rc", "1"}},
        {"1.0.2-0.0a.x-y", {"0", "0a", "x-y"}},
        {"1.0.2-beta+exp.sha.5114f85", {"beta"}},
    };
    for (const Case& c : cases) {
        const auto parts = parse_semantic_version_parts(c.text);
        ASSERT_TRUE(parts) << '"' << c.text << '"';
        EXPECT_EQ(parts->core, (SemanticVersion{1, 0, 2})) << '"' << c.text << '"';
        EXPECT_EQ(parts->pre_release, c.pre_release) << '"' << c.text << '"';
    }
    // Rejected: an empty identifier, bytes other than ASCII letters, digits and hyphen in either
    // label, an underscore, and a numeric identifier with a leading zero.
    for (std::string_view bad : {"1.0.2-rc..1", "1.0.2-r\xc3\xa9", "1.0.2+b\xc3\xa9", "1.0.2-rc_1", "1.0.2-01"})
        EXPECT_FALSE(parse_semantic_version_parts(bad)) << '"' << bad << '"';
}

TEST(BuiltInConfig, HoldsTheIdentityAndTheOneWindow) {
    const AppConfig config = built_in_config(config::build_settings());
    EXPECT_EQ(config.product_name, "Corvellan");
    EXPECT_EQ(config.version, "1.0.2");
    EXPECT_EQ(config.identifier, "com.corvellan.app");
    EXPECT_FALSE(config.main_binary_name);
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig& window = config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Corvellan");
    EXPECT_EQ(window.width, 1280.0);
    EXPECT_EQ(window.height, 900.0);
    EXPECT_TRUE(window.center);
    EXPECT_FALSE(window.x || window.y || window.min_width || window.max_width || window.min_height ||
                 window.max_height);
    EXPECT_TRUE(window.create && window.visible && window.focus && window.focusable && window.resizable &&
                window.maximizable && window.minimizable && window.closable && window.decorations && window.shadow &&
                window.drag_drop_enabled && window.allow_link_preview);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.always_on_top ||
                 window.always_on_bottom || window.visible_on_all_workspaces || window.skip_taskbar ||
                 window.content_protected || window.incognito || window.zoom_hotkeys_enabled ||
                 window.javascript_disabled || window.use_https_scheme || window.browser_extensions_enabled);
    EXPECT_FALSE(config.with_global_script_interface);
    EXPECT_EQ(config.build.frontend_dist, "../dist");
    EXPECT_EQ(config.build.dev_url, "http://localhost:1420/");
}

TEST(BuiltInConfig, CarriesThePolicyVerbatim) {
    const SecurityConfig security = built_in_config(config::build_settings()).security;
    EXPECT_EQ(security.csp, "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src "
                            "'self'; connect-src 'self'; media-src 'self' blob: data:;");
    // Pinning the length as well catches an added or dropped byte, such as a space lost at the
    // seam of the two joined literals.
    EXPECT_EQ(security.csp.size(), 144u);
    EXPECT_FALSE(security.dangerous_disable_asset_csp_modification || security.freeze_prototype ||
                 security.asset_protocol_enabled || security.isolation_pattern);
}

TEST(BuiltInConfig, TakesTheUpdaterEntryFromTheSettingsItIsGiven) {
    config::BuildSettings settings = config::build_settings();
    // Whatever endpoint the settings carry becomes the updater's single endpoint, unchanged.
    settings.update_endpoint = "https://127.0.0.1:1/latest.json";
    settings.update_pubkey = "a test key";
    const UpdaterConfig given = built_in_config(settings).updater;
    EXPECT_EQ(given.endpoints, std::vector<std::string>{"https://127.0.0.1:1/latest.json"});
    EXPECT_EQ(given.pubkey, "a test key");
}

TEST(BuiltInConfig, TakesTheUpdaterEntryFromTheBuildSettings) {
    const UpdaterConfig updater = built_in_config(config::build_settings()).updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_EQ(updater.endpoints[0], config::build_settings().update_endpoint);
    EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(updater.endpoints[0].ends_with("/downloads/corvellan/latest.json"));
    EXPECT_TRUE(updater.active && updater.dialog);

    // The key: base64 of minisign's two-line public-key text.
    ASSERT_EQ(updater.pubkey.size(), 152u);
    const auto text_bytes = from_base64(updater.pubkey);
    ASSERT_TRUE(text_bytes);
    const std::string text(text_bytes->begin(), text_bytes->end());
    ASSERT_EQ(text.size(), 114u);
    const std::string comment = "untrusted comment: minisign public key: ";
    ASSERT_TRUE(text.starts_with(comment)) << text;
    const std::size_t newline = text.find('\n');
    const std::string id_hex = text.substr(comment.size(), newline - comment.size());
    ASSERT_EQ(id_hex.size(), 16u);
    EXPECT_EQ(id_hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Starts after the first newline and stops before the final one: with the newline at 56 and
    // 114 bytes in all, that is 56 characters from 57.
    const std::string key_line = text.substr(newline + 1, text.size() - newline - 2);
    EXPECT_EQ(text.back(), '\n');
    ASSERT_EQ(key_line.size(), 56u);
    const auto key = from_base64(key_line);
    ASSERT_TRUE(key);
    // The 56-character line decodes to 42 bytes: the two-byte algorithm tag checked next, an
    // 8-byte key id and the 32-byte key.
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ((*key)[0], 'E');
    EXPECT_EQ((*key)[1], 'd');
    // The id in the key line, little-endian, is the id that the comment shows.
    std::uint64_t id = 0;
    // Counting down from the last id byte makes the byte at index 9 the most significant, which
    // reads the 8 bytes as little-endian.
    for (int i = 7; i >= 0; --i) id = id << 8 | (*key)[2 + static_cast<std::size_t>(i)];
    char shown[17];
    // Zero-padded, uppercase and 16 digits, the same form as the comment's id; 17 bytes leave room
    // for the terminator.
    std::snprintf(shown, sizeof shown, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(id_hex, shown);
}

TEST(BuiltInConfig, ListsBundleIconsThatExist) {
    const BundleConfig bundle = built_in_config(config::build_settings()).bundle;
    const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(bundle.icons, expected);
    for (const std::string& icon : bundle.icons) {
        // file_size throws for a missing path, so an icon that does not exist fails the test, just
        // as an empty one does.
        EXPECT_GT(fs::file_size(fs::path(CORVELLAN_SOURCE_DIR) / icon), 0u) << icon;
    }
}

TEST(PackageInfo, DescribesTheProduct) {
    const PackageInfo package = built_in_package_info();
    EXPECT_EQ(package.name, "Corvellan");
    EXPECT_EQ(package.description, "AI Video Translation - EN to FR with Subtitle Burning");
    EXPECT_EQ(package.crate_name, "corvellan");
    EXPECT_FALSE(package.authors.empty());
}

// The default window icon must be the 16-pixel image of the executable's icon group.
TEST(DefaultWindowIcon, HasThePixelsOfTheIconGroupsSixteenPixelImage) {
    const auto ico = read_file(fs::path(CORVELLAN_SOURCE_DIR) / "icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // The ICO header is 6 bytes; bytes 4 and 5 hold the image count, little-endian.
    const std::size_t count = ico[4] | ico[5] << 8;
    ASSERT_EQ(count, 4u);
    std::vector<int> sizes;
    std::optional<std::size_t> sixteen;
    for (std::size_t i = 0; i < count; ++i) {
        // Each directory entry is 16 bytes, starting at offset 6; a width byte of 0 means 256, and
        // bytes 12 to 15 give the image's offset in the file.
        const std::size_t entry = 6 + 16 * i;
        const int size = ico[entry] == 0 ? 256 : ico[entry];
        sizes.push_back(size);
        const std::size_t offset = le32(ico, entry + 12);
        const bool png = std::memcmp(ico.data() + offset, "\x89PNG", 4) == 0;
        // Only the 256-pixel image may be stored as PNG; the smaller ones must be bitmaps, so the
        // 16-pixel one can be read as raw pixels below.
        EXPECT_EQ(png, size == 256) << size;
        if (size == 16) sixteen = offset;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 128, 256}));
    ASSERT_TRUE(sixteen);

    // BITMAPINFOHEADER, 32 bits a pixel, BGRA rows from the bottom.
    const std::size_t header = *sixteen;
    // A header size of 40 marks a BITMAPINFOHEADER, and bytes 14 and 15 give the bit count; at 32
    // bits there is no palette, so the pixels follow the header directly.
    ASSERT_EQ(le32(ico, header), 40u);
    ASSERT_EQ(ico[header + 14] | ico[header + 15] << 8, 32);
    const std::uint8_t* pixels = ico.data() + header + 40;
    const WindowIcon& icon = default_window_icon();
    ASSERT_EQ(icon.rgba.size(), 1024u);
    int opaque = 0;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // The bitmap stores its rows bottom-up, so icon row 0 is file row 15: row 0, column 0
            // is at byte (15*16+0)*4 = 960 of the pixel data.
            const std::uint8_t* bgra = pixels + ((15 - row) * 16 + column) * 4;
            const std::uint8_t* rgba = icon.rgba.data() + (row * 16 + column) * 4;
            // Red and blue swap places between BGRA and RGBA; green and alpha stay where they are.
            ASSERT_EQ(rgba[0], bgra[2]) << row << "," << column;
            ASSERT_EQ(rgba[1], bgra[1]) << row << "," << column;
            ASSERT_EQ(rgba[2], bgra[0]) << row << "," << column;
            ASSERT_EQ(rgba[3], bgra[3]) << row << "," << column;
            opaque += rgba[3] == 255;
        }
    }
    // More than a quarter of the 256 pixels must be fully opaque, so an icon whose pixels match
    // but that is almost blank still fails.
    EXPECT_GT(opaque, 64);
}

} // namespace
} // namespace corvellan::shell
