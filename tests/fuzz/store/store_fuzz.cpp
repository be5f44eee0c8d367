// The settings store's file: any bytes as the file a store loads, and the same bytes as what a
// loaded store finds on its reload. A file that Boost.JSON, as deep as the store reads, does not
// read as an object is refused with a text and stays byte for byte as it was, even when a save
// follows; a file that loads holds exactly Boost.JSON's object, in its order, and saving writes
// that value back, which a new load reads as the same again. Whatever `set` takes is saved and
// read back too: the store's whole object set again as one value, one level deeper.

#include "fuzz_check.hpp"
#include "shell/services/store/settings_store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using corvellan::fuzz::require;
namespace json = boost::json;
namespace stdfs = std::filesystem;
using corvellan::shell::store::Store;

// Made on first use and removed when the harness ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (stdfs::temp_directory_path() / "store_fuzz.XXXXXX").string();
        require(::mkdtemp(name.data()) != nullptr, "a scratch folder");
        path_ = name;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        stdfs::remove_all(path_, ignored);
    }
    [[nodiscard]] const stdfs::path& path() const { return path_; }

private:
    stdfs::path path_;
};

const stdfs::path& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path();
}

void write_file(const stdfs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out.flush()), "the file is written");
}

std::string read_file(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Equal values with object members in the same order: the store keeps the file's order. No JSON
// text holds a NaN: where Boost.JSON reads one in `b` (a zero with a huge exponent, "0e400"), the
// store must hold the zero written.
CORVELLAN_FUZZ_UNGUIDED bool same_in_order(const json::value& a, const json::value& b) {
    if (b.is_double() && std::isnan(b.get_double())) return a.is_double() && a.get_double() == 0.0;
    if (a.kind() != b.kind()) return false;
    if (a.is_object()) {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->key() != j->key() || !same_in_order(i->value(), j->value())) return false;
        }
        return true;
    }
    if (a.is_array()) {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same_in_order(x[i], y[i])) return false;
        }
        return true;
    }
    // Boost.JSON 1.81 reads numbers only to within a few units in the last place, so a double
    // written in its shortest form may read back a little off.
    if (a.is_double()) {
        const double x = a.get_double(), y = b.get_double();
        return x == y || std::abs(x - y) <= 1e-14 * std::max(std::abs(x), std::abs(y));
    }
    return a == b;
}

std::optional<json::object> as_object(std::string_view text) {
    boost::system::error_code code;
    json::parse_options options;
    options.max_depth = corvellan::shell::store::max_depth;
    json::value value = json::parse(text, code, {}, options);
    if (code || !value.is_object()) return std::nullopt;
    return std::move(value.get_object());
}

CORVELLAN_FUZZ_UNGUIDED void require_kept_as_it_is(const stdfs::path& file, std::string_view bytes) {
    require(read_file(file) == bytes, "a refused file is kept byte for byte");
}

// A store over the input from the start.
CORVELLAN_FUZZ_UNGUIDED void check_load(const stdfs::path& file, std::string_view bytes,
                                        const std::optional<json::object>& expected) {
    write_file(file, bytes);
    auto store = Store::load(file);
    if (!expected) {
        require(!store, "a file that is not a JSON object is refused");
        require(store.error().outermost().starts_with("cannot load the store "), "the refusal names the store");
        require_kept_as_it_is(file, bytes);
        return;
    }
    require(store.has_value(), "a JSON object loads");
    require(same_in_order((*store)->entries(), *expected), "the entries are the file's, in its order");
    require((*store)->save().has_value(), "what loaded saves");
    const auto saved = as_object(read_file(file));
    require(saved && same_in_order(*saved, *expected), "the saved file holds the value loaded");
    auto again = Store::load(file);
    require(again && same_in_order((*again)->entries(), *expected), "the saved file loads as the same value");

    // The store's object as the value of one more entry: what `set` takes, `save` writes and `load`
    // reads back.
    const json::value whole((*again)->entries());
    auto set = (*again)->set("whole", whole);
    if (!set) {
        require(set.error().outermost().starts_with("cannot set whole in the store "), "the refusal names the entry");
        require(!(*again)->has("whole"), "a refused value is not kept");
        return;
    }
    require((*again)->save().has_value(), "what was set saves");
    auto reread = Store::load(file);
    require(reread.has_value(), "a saved file loads");
    const auto read_back = (*reread)->get("whole");
    require(read_back && same_in_order(*read_back, whole), "what was set loads back as it was");
}

// A store that loaded a good file finds the input there on its reload.
CORVELLAN_FUZZ_UNGUIDED void check_reload(const stdfs::path& file, std::string_view bytes,
                                          const std::optional<json::object>& expected) {
    write_file(file, R"({"theme":"dark"})");
    auto store = Store::load(file);
    require(store.has_value(), "a store loads");
    write_file(file, bytes);
    const auto reloaded = (*store)->reload();
    if (!expected) {
        require(!reloaded, "a file that became something else is refused");
        require((*store)->get("theme") == json::value("dark"), "a refused reload keeps the entries");
        require((*store)->set("theme", "light").has_value(), "a value is set");
        require(!(*store)->save(), "a refused file is not overwritten by a save");
        require_kept_as_it_is(file, bytes);
        return;
    }
    require(reloaded.has_value(), "a JSON object reloads");
    require(same_in_order((*store)->entries(), *expected), "the reloaded entries are the file's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = corvellan::fuzz::as_text({data, size});
    const auto expected = as_object(bytes);
    const auto file = scratch_folder() / "settings.json";
    check_load(file, bytes, expected);
    check_reload(file, bytes, expected);
    return 0;
}
