#include "shell/services/store/settings_store.hpp"

#include "platform/os/files.hpp"
#include "platform/os/regular_file.hpp"
#include "shell/acl/file_scope.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace corvellan::shell::store {
namespace {

namespace stdfs = std::filesystem;

// No JSON text holds a NaN, but Boost.JSON reads a zero with an exponent past the double range
// ("0e400") as one; the number written is zero.
void zero_what_reads_as_nan(boost::json::value& value) {
    if (auto* object = value.if_object()) {
        for (auto& member : *object) zero_what_reads_as_nan(member.value());
    } else if (auto* array = value.if_array()) {
        for (auto& element : *array) zero_what_reads_as_nan(element);
    } else if (value.is_double() && std::isnan(value.get_double())) {
        value = 0.0;
    }
}

// As deep as `set` takes values, so that whatever `save` wrote reads back.
boost::json::parse_options reading_options() {
    boost::json::parse_options options;
    options.max_depth = max_depth;
    return options;
}

platform::Result<boost::json::object> read_entries(const stdfs::path& file) {
    const auto refused = [&file](std::string_view reason) {
        return platform::fail(fmt::format("cannot load the store {}: {}", file.string(), reason));
    };
    auto opened = platform::open_regular_file(file);
    if (!opened) return refused(opened.error().outermost());
    if (!*opened) return boost::json::object();
    auto text = platform::read_to_end(**opened);
    if (!text) return refused(text.error().outermost());
    boost::system::error_code parse_error;
    auto value = boost::json::parse(*text, parse_error, {}, reading_options());
    if (parse_error == boost::json::error::too_deep)
        return refused(fmt::format("the file nests deeper than {} levels", max_depth));
    if (parse_error) return refused(fmt::format("the file is not valid JSON ({})", parse_error.message()));
    if (!value.is_object()) return refused("the file does not hold a JSON object");
    zero_what_reads_as_nan(value);
    return std::move(value.as_object());
}

// How deep `value` nests: 0 for a scalar, 1 for an array or object of scalars. Walked with a stack
// of its own, as the value may come from a page and nest as deep as the channel lets it.
std::size_t depth_of(const boost::json::value& value) {
    struct Level {
        const boost::json::value* value;
        std::size_t depth;
    };
    std::vector<Level> pending{{&value, 0}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (const auto* object = at->if_object()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& member : *object) pending.push_back({&member.value(), depth + 1});
        } else if (const auto* array = at->if_array()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& element : *array) pending.push_back({&element, depth + 1});
        }
    }
    return deepest;
}

// The file's text. Boost.JSON writes an infinite number (what a file's 1e400 reads as) as
// "Infinity", which is not JSON, and the store would refuse its own file on the next load;
// 1e99999 reads back as the same infinity.
void append_json(std::string& out, const boost::json::value& value);

void append_json(std::string& out, const boost::json::object& object) {
    out += '{';
    const char* separator = "";
    for (const auto& member : object) {
        out += std::exchange(separator, ",");
        out += boost::json::serialize(member.key());
        out += ':';
        append_json(out, member.value());
    }
    out += '}';
}

void append_json(std::string& out, const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::object:
        append_json(out, value.get_object());
        return;
    case boost::json::kind::array: {
        out += '[';
        const char* separator = "";
        for (const auto& element : value.get_array()) {
            out += std::exchange(separator, ",");
            append_json(out, element);
        }
        out += ']';
        return;
    }
    case boost::json::kind::double_:
        if (std::isinf(value.get_double())) {
            out += value.get_double() > 0 ? "1e99999" : "-1e99999";
            return;
        }
        // Only a "0e400" given to `set` makes one (the file's are read as zero); "NaN" is no JSON.
        if (std::isnan(value.get_double())) {
            out += '0';
            return;
        }
        break;
    default:
        break;
    }
    out += boost::json::serialize(value);
}

} // namespace

std::string json_text(const boost::json::value& value) {
    std::string out;
    append_json(out, value);
    return out;
}

platform::Result<stdfs::path> store_file(const stdfs::path& data_folder, std::string_view name) {
    const auto refused = [&](std::string_view why) {
        return platform::fail(fmt::format("store path not allowed: {} {}", name, why));
    };
    if (name.empty()) return refused("is empty");
    if (name.find('\0') != std::string_view::npos) return refused("holds a NUL character");
    // The file scope's own test, with the data folder as its only allowed tree.
    ServiceScope tree;
    tree.allow.push_back({{"path", "$APPDATA/**"}});
    auto scope = FileScope::from(
        &tree, [&data_folder](BaseFolder) { return std::optional<stdfs::path>(data_folder); }, nullptr);
    if (!scope) return platform::propagate(scope);
    auto file = scope->authorize(data_folder / stdfs::path(name));
    if (!file) return refused("lies outside the application data folder");
    return file;
}

platform::Result<std::shared_ptr<Store>> Store::load(stdfs::path file) {
    auto entries = read_entries(file);
    if (!entries) return platform::propagate(entries);
    return std::shared_ptr<Store>(new Store(std::move(file), std::move(*entries)));
}

std::optional<boost::json::value> Store::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const auto* value = entries_.if_contains(key)) return *value;
    return std::nullopt;
}

platform::Result<void> Store::set(std::string_view key, boost::json::value value) {
    if (depth_of(value) >= max_depth)
        return platform::fail(fmt::format("cannot set {} in the store {}: the value nests deeper than {} levels", key,
                                          file_.string(), max_depth - 1));
    std::lock_guard lock(mutex_);
    entries_[key] = std::move(value);
    return {};
}

bool Store::has(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

bool Store::erase(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!entries_.contains(key)) return false;
    // The object's own erase moves the last entry into the gap; rebuilding keeps the file's order.
    boost::json::object kept;
    kept.reserve(entries_.size() - 1);
    for (auto& [name, value] : entries_) {
        if (name != key) kept.emplace(name, std::move(value));
    }
    entries_ = std::move(kept);
    return true;
}

void Store::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

boost::json::object Store::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

platform::Result<void> Store::reload() {
    auto entries = read_entries(file_);
    std::lock_guard lock(mutex_);
    if (!entries) {
        file_refused_ = true;
        return platform::propagate(entries);
    }
    entries_ = std::move(*entries);
    file_refused_ = false;
    return {};
}

platform::Result<void> Store::save() const {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (file_refused_)
            return platform::fail(fmt::format(
                "cannot save the store {}: its file was refused on reload and is kept as it is", file_.string()));
        append_json(text, entries_);
    }
    const auto failed = [this](const platform::Error& error) {
        return platform::fail(fmt::format("cannot save the store {}: {}", file_.string(), error.outermost()));
    };
    std::error_code error;
    stdfs::create_directories(file_.parent_path(), error);
    if (error) return failed(platform::Error::from_system(error));
    // A folder, a pipe or a link put there since the load stays what it is.
    if (auto replaceable = platform::expect_file_or_nothing(file_); !replaceable) return failed(replaceable.error());
    auto partial = platform::PartialFile::create(file_);
    if (!partial) return failed(partial.error());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto written = partial->write(std::span(bytes, text.size())); !written) return failed(written.error());
    if (auto committed = partial->commit(false); !committed) return failed(committed.error());
    return {};
}

} // namespace corvellan::shell::store
