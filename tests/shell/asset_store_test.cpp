/*
 * Checks the compressed page assets against the page's build folder on disk, and checks small
 * stores built by the test helper. dist_files reads every regular file under the build folder into
 * a map, keyed by a leading slash plus the file's relative path. The embedded-asset tests compare
 * that map with what the store lists, decodes and hashes for its content security policy. The
 * other tests build stores from hand-made Brotli streams to see how lookups treat broken streams,
 * large outputs, many paths, duplicate paths and per-page inline hashes.
 */
#include "shell/asset_store.hpp"

#include "test_store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace corvellan::shell {
namespace {

namespace fs = std::filesystem;
using testing::brotli;
using testing::TestStore;

std::vector<std::uint8_t> read_file(const fs::path& path) {
    // Binary mode keeps the bytes exactly as built, with no line-ending translation, so they can
    // be compared byte for byte with the decoded asset.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page's build folder that the store was made from, keyed as the store keys it.
std::map<std::string, std::vector<std::uint8_t>> dist_files() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    const fs::path dist = CORVELLAN_PAGE_DIST_DIR;
    // The walk descends into subfolders, so a file at assets/app.js under the build folder becomes
    // the key "/assets/app.js". generic_string keeps forward slashes on every platform.
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), dist).generic_string()] = read_file(entry.path());
    }
    return files;
}

// Returns the first matching key in the map's lexicographic order, or an empty string when the
// build holds no script under /assets/.
std::string script_key(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    for (const auto& [key, bytes] : files) {
        if (key.starts_with("/assets/") && key.ends_with(".js")) return key;
    }
    return {};
}

TEST(EmbeddedAssets, HoldExactlyTheBuiltPageAndDecompressToItsBytes) {
    const auto files = dist_files();
    const AssetStore& store = embedded_assets();
    std::set<std::string> listed;
    // Each listed asset must have a non-empty stream, because its first byte is read just below.
    for (const EmbeddedAsset& asset : store.list()) {
        listed.emplace(asset.path);
        ASSERT_FALSE(asset.compressed.empty()) << asset.path;
        // A 22-bit window, declared in the low four bits of the stream's first byte (the high ones
        // begin the first meta-block, an uncompressed one for the fonts, which do not compress).
        EXPECT_EQ(asset.compressed[0] & 0x0f, 0x0b) << asset.path;
    }
    std::set<std::string> expected;
    for (const auto& [key, bytes] : files) expected.insert(key);
    // Comparing whole sets fails both on a built file the store lacks and on a stored path that no
    // built file backs.
    EXPECT_EQ(listed, expected);

    // Every built file must decode to exactly its bytes on disk, not just be present.
    for (const auto& [key, bytes] : files) {
        const auto got = store.get(key);
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
    // The page the window loads, its script, stylesheet and icon.
    EXPECT_TRUE(files.contains("/index.html"));
    EXPECT_TRUE(files.contains("/vite.svg"));
    EXPECT_FALSE(script_key(files).empty());
}

// Lookups do no normalising. There is no case folding, no added leading slash, no trimmed trailing
// slash or space, no collapsed double slash, and "/" does not map to the index page.
TEST(EmbeddedAssets, LookUpExactPathsOnly) {
    const AssetStore& store = embedded_assets();
    for (const std::string_view path :
         {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/index.htm", "/index.html ", "", "/"}) {
        EXPECT_FALSE(store.get(path)) << '"' << path << '"';
    }
    EXPECT_TRUE(store.get("/index.html"));
}

// Builds a hash source in content-security-policy form. The 32-byte SHA-256 digest base64-encodes
// to 44 characters. EVP_EncodeBlock also writes a terminating NUL, hence 45 bytes, and the result
// is 8 + 44 + 1 = 53 characters.
std::string sha256_source(const unsigned char* bytes, std::size_t size) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes, size, digest);
    unsigned char encoded[45];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded)) + "'";
}

TEST(EmbeddedAssets, GiveEveryPageTheScriptHashComputedFromTheScript) {
    const auto files = dist_files();
    const auto& script = files.at(script_key(files));
    const std::string expected = sha256_source(script.data(), script.size());
    ASSERT_EQ(expected.size(), 53u);
    // The page shell's own inline script (it sets the theme before the first paint).
    const auto& shell = files.at("/index.html");
    const std::string html(shell.begin(), shell.end());
    // The literal "<script>" matches only a tag with no attributes, so a tag that loads a bundled
    // file by src is skipped and the inline one is found.
    const std::size_t open = html.find("<script>");
    ASSERT_NE(open, std::string::npos);
    const std::size_t body = open + std::string_view("<script>").size();
    // The hash covers exactly the text between the tags, with no trimming, since a CSP hash must
    // match the script's bytes exactly.
    const std::string inline_script = html.substr(body, html.find("</script>", body) - body);

    // The order is checked: the bundled script's hash comes first, then the page's own
    // inline-script hash.
    const auto sources = embedded_assets().csp_hashes("/index.html");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].kind, HashSource::Kind::Script);
    EXPECT_EQ(sources[0].text, expected);
    EXPECT_EQ(sources[1].kind, HashSource::Kind::Script);
    EXPECT_EQ(sources[1].text, sha256_source(reinterpret_cast<const unsigned char*>(inline_script.data()),
                                             inline_script.size()));
    // Pages without inline scripts of their own get the script list alone.
    EXPECT_EQ(embedded_assets().csp_hashes("/other.html").size(), 1u);
}

TEST(AssetStore, TreatsABrokenStreamAsAbsent) {
    const std::string text = "body { color: red; } /* some text that compresses */ body { color: red; }";
    const auto good = brotli(text);
    auto truncated = good;
    // Three ways to damage the stream: cut it in half, add one byte after its end, or flip every
    // bit of its middle byte.
    truncated.resize(good.size() / 2);
    auto trailing = good;
    trailing.push_back(0x00);
    auto corrupted = good;
    corrupted[corrupted.size() / 2] ^= 0xFF;

    TestStore test;
    test.paths = {"/good.css", "/truncated.css", "/trailing.css", "/corrupted.css", "/empty.css"};
    // Streams pair with paths by position, and the last path gets an empty stream.
    test.streams = {good, truncated, trailing, corrupted, {}};
    const AssetStore store = test.make();

    const auto decoded = store.get("/good.css");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    // The corrupted stream is left out here because a flipped byte may still decode.
    for (const char* broken : {"/truncated.css", "/trailing.css", "/empty.css"})
        EXPECT_FALSE(store.get(broken)) << broken;
    // A flipped byte either fails to decode or decodes to other bytes; never to the original.
    if (const auto bytes = store.get("/corrupted.css")) {
        EXPECT_NE(std::string(bytes->begin(), bytes->end()), text);
    }
}

TEST(AssetStore, DecompressesAnOutputMuchLargerThanItsStream) {
    // 3 × 1024 × 1024 = 3,145,728 copies of one byte compress to under 100 bytes, so the decoder
    // must not bound its output by the stream's size.
    const std::string text(3 * 1024 * 1024, 'a');
    TestStore test;
    test.paths = {"/big.txt"};
    test.streams = {brotli(text)};
    const AssetStore store = test.make();
    ASSERT_LT(test.streams[0].size(), 100u);
    const auto bytes = store.get("/big.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), text.size());
}

TEST(AssetStore, PerfectHashFindsEveryPathOfALargeSet) {
    TestStore test;
    for (int i = 0; i < 300; ++i) {
        test.paths.push_back("/assets/chunk-" + std::to_string(i) + ".js");
        // Each stream is its own path compressed, so a lookup that lands in the wrong slot decodes
        // to a different path and fails the comparison below.
        test.streams.push_back(brotli(test.paths.back()));
    }
    const AssetStore store = test.make();
    for (const std::string& path : test.paths) {
        const auto bytes = store.get(path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), path);
    }
    // Index 300 is one past the last path built, so a name the hash never saw has to come back
    // absent.
    EXPECT_FALSE(store.get("/assets/chunk-300.js"));

    const std::string_view twice[] = {"/a.js", "/b.js", "/a.js"};
    // Building the hash from a list that names "/a.js" twice must fail.
    EXPECT_FALSE(make_perfect_hash(twice));
}

TEST(AssetStore, AddsAPageOwnInlineHashesAfterTheScriptHashes) {
    TestStore test;
    test.paths = {"/index.html", "/about.html"};
    test.streams = {brotli("<p>a</p>"), brotli("<p>b</p>")};
    test.scripts = {{HashSource::Kind::Script, "'sha256-script'"}};
    test.page_sources = {{HashSource::Kind::Script, "'sha256-inline'"}};
    // "/about.html" gets one inline source of its own and "/index.html" gets none, so index should
    // see only the single shared script hash.
    test.pages = {{"/about.html", test.page_sources}, {"/index.html", {}}};
    const AssetStore store = test.make();

    const auto about = store.csp_hashes("/about.html");
    ASSERT_EQ(about.size(), 2u);
    EXPECT_EQ(about[0].text, "'sha256-script'");
    EXPECT_EQ(about[1].text, "'sha256-inline'");
    EXPECT_EQ(store.csp_hashes("/index.html").size(), 1u);
}

} // namespace
} // namespace corvellan::shell
