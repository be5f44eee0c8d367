// Build-time generator of the embedded page: reads every file of the page's build folder and
// writes a C++ source with the asset store (one Brotli stream per file, a perfect-hash lookup
// table, the script hash sources and the per-page inline-script hash sources).
//
//   corvellan_embed_assets <dist folder> <output .cpp>
#include "shell/asset_store.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvellan::shell::make_perfect_hash;

namespace {

struct File {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> compressed;
};

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes, bool text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    std::size_t size = out.size();
    // A 22-bit window, declared in the stream's first byte, as every asset's decoder expects.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                               bytes.data(), &size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded)) + "'";
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }
bool is_text(std::string_view key) {
    for (std::string_view ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"}) {
        if (key.ends_with(ext)) return true;
    }
    return false;
}

// The bodies of a page's inline scripts: <script> elements without a src attribute. Module and
// classic scripts count alike; JSON and other data blocks do not run and get no hash.
std::vector<std::string> inline_scripts(const std::string& html) {
    const std::string folded = lower(html);
    std::vector<std::string> scripts;
    for (std::size_t at = folded.find("<script"); at != std::string::npos; at = folded.find("<script", at)) {
        const std::size_t open_end = folded.find('>', at);
        if (open_end == std::string::npos) break;
        const std::string tag = folded.substr(at, open_end - at);
        const std::size_t close = folded.find("</script", open_end);
        if (close == std::string::npos) break;
        const bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                             tag.find("\nsrc=") != std::string::npos;
        const std::size_t type_at = tag.find("type=");
        const bool runs = type_at == std::string::npos || tag.find("module", type_at) != std::string::npos ||
                          tag.find("javascript", type_at) != std::string::npos;
        if (!has_src && runs) scripts.push_back(html.substr(open_end + 1, close - open_end - 1));
        at = close;
    }
    return scripts;
}

std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << " 0x" << digits[bytes[i] >> 4] << digits[bytes[i] & 0xF] << ',';
    }
}

} // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <dist folder> <output .cpp>\n", argv[0]);
        return 2;
    }
    const fs::path dist = argv[1];
    if (!fs::is_directory(dist)) throw std::runtime_error("not a folder: " + dist.string());

    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        File file;
        file.key = "/" + fs::relative(entry.path(), dist).generic_string();
        file.bytes = read_file(entry.path());
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (files.empty()) throw std::runtime_error("no files in " + dist.string());

    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> html_hashes;
    for (File& file : files) {
        file.compressed = compress(file.bytes, is_text(file.key));
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (is_script(file.key)) script_hashes.push_back(sha256_source(text));
        if (file.key.ends_with(".html")) {
            std::vector<std::string> sources;
            for (const std::string& script : inline_scripts(std::string(text)))
                sources.push_back(sha256_source(script));
            html_hashes.emplace_back(file.key, std::move(sources));
        }
    }

    std::vector<std::string_view> keys;
    for (const File& file : files) keys.push_back(file.key);
    const auto table = make_perfect_hash(keys);
    if (!table) throw std::runtime_error("no perfect hash found for the asset paths");

    std::ostringstream out;
    out << "// Generated by corvellan_embed_assets from the page's build folder. Do not edit.\n"
           "#include \"shell/asset_store.hpp\"\n\n"
           "namespace corvellan::shell {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << files[i].key << ": " << files[i].bytes.size() << " bytes\n";
        out << "constexpr std::uint8_t asset_" << i << "[] = {";
        write_bytes(out, files[i].compressed);
        out << "\n};\n\n";
    }
    out << "constexpr EmbeddedAsset entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << cpp_literal(files[i].key) << ", asset_" << i << "},\n";
    out << "};\n\nconstexpr std::int32_t slots[] = {";
    for (const std::int32_t slot : table->slots) out << slot << ", ";
    out << "};\n\nconstexpr std::uint32_t seeds[] = {";
    for (const std::uint32_t seed : table->seeds) out << seed << "U, ";
    out << "};\n\n";
    if (!script_hashes.empty()) {
        out << "constexpr HashSource script_hashes[] = {\n";
        for (const std::string& hash : script_hashes)
            out << "    {HashSource::Kind::Script, " << cpp_literal(hash) << "},\n";
        out << "};\n\n";
    }
    for (std::size_t i = 0; i < html_hashes.size(); ++i) {
        if (html_hashes[i].second.empty()) continue;
        out << "constexpr HashSource html_" << i << "[] = {\n";
        for (const std::string& hash : html_hashes[i].second)
            out << "    {HashSource::Kind::Script, " << cpp_literal(hash) << "},\n";
        out << "};\n\n";
    }
    if (!html_hashes.empty()) {
        out << "constexpr HtmlHashes html_hashes[] = {\n";
        for (std::size_t i = 0; i < html_hashes.size(); ++i) {
            out << "    {" << cpp_literal(html_hashes[i].first) << ", "
                << (html_hashes[i].second.empty() ? std::string("{}") : "html_" + std::to_string(i)) << "},\n";
        }
        out << "};\n\n";
    }
    out << "} // namespace\n\n"
           "const AssetStore& embedded_assets() {\n"
           "    static const AssetStore store(AssetTable{\n"
           "        .entries = entries,\n"
           "        .slots = slots,\n"
           "        .seeds = seeds,\n"
        << "        .script_hashes = " << (script_hashes.empty() ? "{}" : "script_hashes") << ",\n"
        << "        .html_hashes = " << (html_hashes.empty() ? "{}" : "html_hashes") << ",\n"
        << "    });\n    return store;\n}\n\n} // namespace corvellan::shell\n";

    // Written only when it changed, so that an unchanged page does not recompile the store.
    const std::string generated = out.str();
    const fs::path output = argv[2];
    if (fs::exists(output)) {
        const auto existing = read_file(output);
        if (std::string(existing.begin(), existing.end()) == generated) return 0;
    }
    const fs::path partial = output.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << generated;
        if (!file.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::rename(partial, output);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "corvellan_embed_assets: %s\n", error.what());
    return 1;
}
