// minisign's key and signature texts, and the check of a package against them. The first byte
// chooses what the rest is:
//   0: the base64 of a public-key text;  1: the base64 of a signature file;
//   2: a length byte N, N package bytes, then the base64 of a signature file for them.
// Properties: a text that reads is canonical base64 of lines that name exactly what was read; a
// refusal is a text saying what was refused; a package verifies under the harness's key only when
// it is the very bytes signed, with the very signature and trusted comment minisign made, and
// verifies under another key only with that key's own signature; what minisign made verifies. A
// trusted comment holds, without the file, exactly when it is one that minisign signed over these
// very signature bytes, under that key; a comment read as a release is its three words.
//
// The key pairs were made once with `minisign -G -W`; only their public halves are kept, below.
// make_corpus.sh shows how the seeds were signed with them.

#include "fuzz_check.hpp"
#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/release_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvellan::fuzz::require;
namespace minisign = corvellan::shell::updater::minisign;
namespace updater = corvellan::shell::updater;

// `base64 -w0 key.pub` of the pair that signed the seeds, and of a second pair.
constexpr std::string_view signing_key_text =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjU1OEIxMTE4OEE1RDk2MQpSV1JoMmFXSUViRlk5WlVNZkpHNWtYdDMx"
    "NEpPUmhienp2eDJrZ3BlQ29CdEF3bXRUc1YyN2hnWgo=";
constexpr std::string_view other_key_text =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEY3MjI1QUNDNzVGN0Y3NQpSV1IxZjEvSHJDVnlqMWhHbnRtWGNFZk9q"
    "NEI0RWZhWTJxOVB3SVplS1V2ZVRidW9NTkczRWJmQwo=";
// The key ids minisign printed for them.
constexpr std::string_view signing_key_id = "F558B11188A5D961";
constexpr std::string_view other_key_id = "8F7225ACC75F7F75";

// The one package minisign signed (`printf 'Corvellan 1.2.0 package\n'`), and its two signature
// files: `minisign -S` (prehashed) and `minisign -S -l` (legacy), each with its trusted comment.
constexpr std::string_view signed_package = "Corvellan 1.2.0 package\n";
constexpr std::array<std::string_view, 2> genuine_signature_files = {
    "untrusted comment: signature from minisign secret key\n"
    "RURh2aWIEbFY9YMP0dwQjRnYbTyREOQyfVXfMSJ2gGT1k6qmYii6wAcI5ADVDOnOelT1Iw/Nn09ka+6fV3AHypl1AKnSG9rdcgw=\n"
    "trusted comment: timestamp:1700000000\tfile:package\tversion:1.2.0\n"
    "nZYAPtcPQ5S/cQedevZet+1Uh1hB2yfRgXjoaFtoN7G21tof8qs5kwxnwot8F4HmSPVFe1FbOTwkzkLEvb7vBg==\n",
    "untrusted comment: signature from minisign secret key\n"
    "RWRh2aWIEbFY9ZAFcwOeVDMCK1fWmU46gb3Nx2vFGiANSSuwcf7Xq9ULb7QnUuX2uq12lQDOONqJOLN8s5MjMoRnZJJmQ7xrgAs=\n"
    "trusted comment: legacy comment\n"
    "AVHisMENYvk8+qiVik0Ai73xKWd3v4I3t1aHcdapnrb4TzQmQgW72KcwkypCyfocVfZhp72G3yX4S62I893qBQ==\n",
};
// The same package signed by the second pair (`minisign -S`).
constexpr std::string_view other_signature_file =
    "untrusted comment: signature from minisign secret key\n"
    "RUR1f1/HrCVyj7DDuf7uHYXDDsDKLk1/MZksUTcOSJYwM6sqxlNxYaDzwJyQdC+PQAmEuj9diWjjNCslxnQGvpDDm3IHpiywuAE=\n"
    "trusted comment: other key comment\n"
    "BJzLDyd0kDDdjVfLoeAfXMNxrCKfAf8chdTpaOlPUTMq4SG1AMwu45GFP/DDPg/uy2Cq1i9XhCRvm/0J1YSrAg==\n";

std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

template <std::size_t N> std::string_view as_text(const std::array<std::uint8_t, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), N};
}

// Standard base64 with padding, decoded apart from the parser: whatever the parser reads must be
// read the same way here.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const int padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (int i = 0; i < 4; ++i) {
            const int value = i >= 4 - padding ? 0 : sextet(text[at + i]);
            if (value < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        for (int i = 0; i < 3 - padding; ++i) bytes.push_back(static_cast<char>(group >> (16 - 8 * i)));
    }
    return bytes;
}

// Lines as minisign writes them: "\n"-ended, a final break optional, a "\r" before a break
// dropped. Written apart from the parser's own split, as the check of it.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty()) return {text};
    for (const auto piece : std::views::split(text, '\n')) {
        std::string_view line(piece.begin(), piece.end());
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// A text that reads must be the canonical base64 of its bytes: re-encoding gives it back.
CORVELLAN_FUZZ_UNGUIDED std::vector<std::string_view> require_canonical_lines(std::string_view input,
                                                                              std::string& decoded) {
    auto bytes = decode_base64(input);
    require(bytes.has_value() && base64(*bytes) == input, "what reads is canonical base64");
    decoded = std::move(*bytes);
    return lines_of(decoded);
}

CORVELLAN_FUZZ_UNGUIDED void check_public_key(std::string_view input) {
    const auto key = minisign::parse_public_key(input);
    if (!key) {
        const auto& message = key.error().outermost();
        require(message.starts_with("the public key"), "a refused key is named in its refusal");
        return;
    }
    std::string decoded;
    const auto lines = require_canonical_lines(input, decoded);
    require(lines.size() == 2 && lines[0].starts_with("untrusted comment: "), "a key is a comment and a key line");
    require(lines[1] == base64("Ed" + std::string(as_text(key->id)) + std::string(as_text(key->key))),
            "the key line holds \"Ed\", the id and the key read");
    require(minisign::key_id_hex(key->id).size() == 16, "a key id shows as 16 hex digits");
}

CORVELLAN_FUZZ_UNGUIDED void require_signature_as_written(const minisign::Signature& signature,
                                                          std::string_view input) {
    std::string decoded;
    const auto lines = require_canonical_lines(input, decoded);
    require(lines.size() == 4 && lines[0].starts_with("untrusted comment: "), "a signature file has four lines");
    const std::string_view algorithm = signature.algorithm == minisign::Algorithm::Prehashed ? "ED" : "Ed";
    require(lines[1] == base64(std::string(algorithm) + std::string(as_text(signature.key_id)) +
                               std::string(as_text(signature.signature))),
            "the signature line holds the algorithm, the key id and the signature read");
    require(lines[2] == "trusted comment: " + signature.trusted_comment, "the trusted comment is the line's");
    require(lines[3] == base64(as_text(signature.global_signature)), "the global signature is the last line's");
}

bool same(const minisign::Signature& a, const minisign::Signature& b) {
    return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
           a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

// What the global signature vouches for: the key, the signature bytes and the comment. The
// algorithm is not among them; the file's check holds it to the signature bytes.
bool same_comment(const minisign::Signature& a, const minisign::Signature& b) {
    return a.key_id == b.key_id && a.signature == b.signature && a.trusted_comment == b.trusted_comment &&
           a.global_signature == b.global_signature;
}

CORVELLAN_FUZZ_UNGUIDED void check_release_comment(std::string_view comment) {
    const auto name = updater::parse_release_comment(comment);
    if (!name) return;
    require(name->package + " " + name->version + " " + name->platform == comment,
            "a release comment is its three words, one space apart");
    for (const std::string_view word :
         {std::string_view(name->package), std::string_view(name->version), std::string_view(name->platform)})
        require(!word.empty() &&
                    std::ranges::none_of(word, [](char c) { return static_cast<unsigned char>(c) <= 0x20; }),
                "a release's words are neither empty nor hold a space or control character");
}

struct Fixture {
    minisign::PublicKey signing_key;
    minisign::PublicKey other_key;
    std::vector<minisign::Signature> genuine;
    minisign::Signature by_other_key;
    // In a scratch folder of its own, removed when the harness ends.
    std::filesystem::path package_file;
};

struct RemovedAtExit {
    std::filesystem::path folder;
    explicit RemovedAtExit(std::filesystem::path made) : folder(std::move(made)) {}
    RemovedAtExit(const RemovedAtExit&) = delete;
    RemovedAtExit& operator=(const RemovedAtExit&) = delete;
    ~RemovedAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

CORVELLAN_FUZZ_UNGUIDED Fixture make_fixture() {
    Fixture fixture;
    auto signing = minisign::parse_public_key(signing_key_text);
    auto other = minisign::parse_public_key(other_key_text);
    require(signing && other, "the harness's keys read");
    require(minisign::key_id_hex(signing->id) == signing_key_id && minisign::key_id_hex(other->id) == other_key_id,
            "the key ids are those minisign printed");
    fixture.signing_key = *signing;
    fixture.other_key = *other;
    for (const auto file : genuine_signature_files) {
        auto signature = minisign::parse_signature(base64(file));
        require(signature.has_value(), "minisign's own signatures read");
        fixture.genuine.push_back(std::move(*signature));
    }
    auto by_other = minisign::parse_signature(base64(other_signature_file));
    require(by_other.has_value(), "minisign's own signature by the second key reads");
    fixture.by_other_key = std::move(*by_other);
    std::string folder = (std::filesystem::temp_directory_path() / "minisign_fuzz.XXXXXX").string();
    require(::mkdtemp(folder.data()) != nullptr, "a scratch folder");
    static const RemovedAtExit scratch{folder};
    fixture.package_file = scratch.folder / "package";
    return fixture;
}

const Fixture& fixture() {
    static const Fixture made = make_fixture();
    return made;
}

CORVELLAN_FUZZ_UNGUIDED void check_trusted_comment(const minisign::Signature& signature) {
    const auto& made = fixture();
    const bool signed_by_key =
        std::ranges::any_of(made.genuine, [&](const auto& g) { return same_comment(g, signature); });
    const auto held = minisign::verify_trusted_comment(signature, made.signing_key);
    require(held.has_value() == signed_by_key,
            "a trusted comment holds exactly when minisign signed it over these signature bytes");
    if (!held) require(!held.error().outermost().empty(), "a refused comment says why");
    if (minisign::verify_trusted_comment(signature, made.other_key))
        require(same_comment(signature, made.by_other_key), "under the second key, only its own comment holds");
    check_release_comment(signature.trusted_comment);
}

std::optional<minisign::Signature> read_signature(std::string_view input) {
    auto signature = minisign::parse_signature(input);
    if (!signature) {
        require(signature.error().outermost().starts_with("the signature"),
                "a refused signature is named in its refusal");
        return std::nullopt;
    }
    require_signature_as_written(*signature, input);
    check_trusted_comment(*signature);
    return std::move(*signature);
}

CORVELLAN_FUZZ_UNGUIDED void check_verification(std::string_view package, std::string_view input) {
    const auto signature = read_signature(input);
    if (!signature) return;
    const auto& made = fixture();
    {
        std::ofstream out(made.package_file, std::ios::binary | std::ios::trunc);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        require(static_cast<bool>(out.flush()), "the package is written");
    }
    const bool is_genuine = std::ranges::any_of(made.genuine, [&](const auto& g) { return same(g, *signature); });
    const auto verified = minisign::verify_file(made.package_file, *signature, made.signing_key);
    if (verified) {
        require(package == signed_package, "only the bytes signed verify");
        require(is_genuine, "only a signature minisign made verifies");
    } else {
        require(!verified.error().outermost().empty(), "a refusal says why");
        require(!(is_genuine && package == signed_package), "what minisign signed verifies");
    }
    if (minisign::verify_file(made.package_file, *signature, made.other_key))
        require(package == signed_package && same(*signature, made.by_other_key),
                "under the second key, only its own signature of the bytes signed verifies");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = corvellan::fuzz::as_text({data + 1, size - 1});
    switch (data[0] % 3) {
    case 0:
        check_public_key(rest);
        break;
    case 1:
        read_signature(rest);
        break;
    default: {
        if (rest.empty()) return 0;
        const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(rest[0]), rest.size() - 1);
        check_verification(rest.substr(1, length), rest.substr(1 + length));
    }
    }
    return 0;
}
