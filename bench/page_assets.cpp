// The sizes of the built page's files by kind, raw and as the asset store keeps them (one Brotli
// stream each, compressed as the embedding tool does), with the files of each kind listed.
//
//   page_assets <built page folder>
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sorts by extension alone and case-sensitively, so "app.JS" or a file without an extension lands
// in "other".
std::string kind_of(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".js" || extension == ".mjs") return "script";
    if (extension == ".css") return "stylesheet";
    if (extension == ".woff2" || extension == ".woff" || extension == ".ttf" || extension == ".otf") return "fonts";
    if (extension == ".html") return "page shell";
    if (extension == ".svg" || extension == ".png" || extension == ".ico") return "images";
    return "other";
}

// Fonts and unrecognised files go through Brotli's generic mode, every other kind through text
// mode.
bool is_text(const std::string& kind) { return kind != "fonts" && kind != "other"; }

std::size_t brotli_size(const std::string& bytes, bool text) {
    // Sized to the encoder's worst-case bound, so the one-shot call below always has room for its
    // output.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    // Maximum quality with a 22-bit window; `size` goes in as the buffer's capacity and comes back
    // as the bytes written. A failed call yields 0, so that file adds nothing to the brotli
    // columns.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
        return 0;
    return size;
}

struct Sizes {
    std::size_t files = 0;
    std::size_t raw = 0;
    std::size_t brotli = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <built page folder>\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::map<std::string, Sizes> kinds;
    Sizes total;
    std::printf("%-58s %-11s %9s %9s\n", "file", "kind", "raw", "brotli");
    // Only regular files are counted; directories and other entries are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is read into memory before it is compressed.
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string kind = kind_of(entry.path());
        const std::size_t compressed = brotli_size(bytes, is_text(kind));
        std::printf("%-58s %-11s %9zu %9zu\n", fs::relative(entry.path(), folder).c_str(), kind.c_str(), bytes.size(),
                    compressed);
        // Each file is added both to its kind's row and to the total, so the "all" row is the sum
        // of the kind rows.
        for (Sizes* sizes : {&kinds[kind], &total}) {
            ++sizes->files;
            sizes->raw += bytes.size();
            sizes->brotli += compressed;
        }
    }
    std::printf("\n%-11s %5s %10s %10s\n", "kind", "files", "raw", "brotli");
    // The map lists the kinds in alphabetical order.
    for (const auto& [kind, sizes] : kinds)
        std::printf("%-11s %5zu %10zu %10zu\n", kind.c_str(), sizes.files, sizes.raw, sizes.brotli);
    std::printf("%-11s %5zu %10zu %10zu\n", "all", total.files, total.raw, total.brotli);
    return 0;
}
