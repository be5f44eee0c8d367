#pragma once

#include "platform/error/error.hpp"
#include "shell/services/resource_table.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvellan::shell::store {

// Where a store named `name` ("settings.json") lives: inside `data_folder`, once "." and "..", and
// links are resolved; a name that leads anywhere else is refused.
platform::Result<std::filesystem::path> store_file(const std::filesystem::path& data_folder, std::string_view name);

// How deep a store file may nest, its object of entries counting as the first level. `load` and
// `reload` read no deeper and `set` takes no value that would go deeper, so that the store never
// writes a file that it cannot read back. As deep as the page's channel lets a message nest, so
// that every value a page can send is kept.
inline constexpr std::size_t max_depth = 512;

// A value as JSON text, as the store writes its file: an infinite number (what 1e400 reads as) as
// 1e99999 and a NaN as 0, where Boost.JSON would write "Infinity" and "NaN", which are no JSON.
std::string json_text(const boost::json::value& value);

// One key-value store and the JSON file it is kept in (an object of the entries, in the order they
// were first set). Any thread.
class Store final : public Resource {
public:
    // A file that does not exist yet gives an empty store; a folder, a pipe or anything else that
    // is not a regular file, and a file that holds anything but a JSON object, is refused and left
    // as it is. Reading never waits for a pipe's writer.
    static platform::Result<std::shared_ptr<Store>> load(std::filesystem::path file);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    [[nodiscard]] std::optional<boost::json::value> get(std::string_view key) const;
    // Refuses a value that nests `max_depth` levels or deeper.
    platform::Result<void> set(std::string_view key, boost::json::value value);
    [[nodiscard]] bool has(std::string_view key) const;
    // True when the key was there.
    bool erase(std::string_view key);
    void clear();
    [[nodiscard]] boost::json::object entries() const;

    // Reads the file again, replacing the entries. A file that has meanwhile become something
    // that `load` refuses is refused, the entries stay, and `save` refuses to overwrite it until a
    // reload succeeds.
    platform::Result<void> reload();
    // Writes the entries atomically: a temporary file beside it, flushed, then renamed over it.
    // Something other than a regular file at the path is not replaced.
    platform::Result<void> save() const;

private:
    Store(std::filesystem::path file, boost::json::object entries)
        : file_(std::move(file)), entries_(std::move(entries)) {}

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    boost::json::object entries_;
    bool file_refused_ = false;
};

} // namespace corvellan::shell::store
