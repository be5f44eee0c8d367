/*
 * Turns dialog call arguments into OpenOptions, SaveOptions and MessageOptions. `open` and `save`
 * read their "options" object through ObjectFields and share read_common for filters, defaultPath
 * and title. Each reader stops at the first field that fails and returns that field's answer text.
 * `message`, `ask` and `confirm` instead read the top-level message, an optional title and an
 * optional kind.
 */
#include "shell/services/dialog/dialog_arguments.hpp"

#include "lib/contract/arguments.hpp"
#include "shell/services/call_arguments.hpp"

#include <fmt/format.h>

namespace corvellan::shell::dialog {
namespace {

using services::ObjectFields;

std::expected<std::vector<FileFilter>, std::string> read_filters(const lib::Call& call, const ObjectFields& options) {
    auto items = options.objects("filters");
    if (!items) return std::unexpected(std::move(items.error()));
    std::vector<FileFilter> filters;
    // When "filters" is left out or null, the result is an empty list, not an error.
    if (!*items) return filters;
    for (const boost::json::object* item : **items) {
        // Each filter's fields are read under the argument name "options", but any failure below
        // is reported against "filters".
        const ObjectFields fields(call, "options", *item);
        auto name = fields.string("name");
        auto extensions = fields.strings("extensions");
        // A wrong type and a missing `name` or `extensions` are all folded into one error. So
        // {"name":"Images"} is refused, while "extensions": [] is present and accepted.
        if (!name || !extensions || !*name || !*extensions)
            return std::unexpected(
                options.invalid("filters", "a list of filters, each with a `name` and `extensions`"));
        filters.push_back({std::move(**name), std::move(**extensions)});
    }
    return filters;
}

// The fields that `open` and `save` share.
struct CommonOptions {
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> default_path;
    std::optional<std::string> title;
};

std::expected<CommonOptions, std::string> read_common(const lib::Call& call, const ObjectFields& options) {
    auto filters = read_filters(call, options);
    if (!filters) return std::unexpected(std::move(filters.error()));
    auto default_path = options.string("defaultPath");
    if (!default_path) return std::unexpected(std::move(default_path.error()));
    // The toolkit would take the path cut at a NUL.
    if (*default_path && services::holds_nul(**default_path))
        return std::unexpected(options.invalid("defaultPath", "a path without a NUL character"));
    auto title = options.string("title");
    if (!title) return std::unexpected(std::move(title.error()));
    // The default path stays unset here and is filled in only by the check below.
    CommonOptions out{std::move(*filters), std::nullopt, std::move(*title)};
    // An empty defaultPath counts as none, so "" gives no path, whereas an empty title is kept as
    // "".
    if (*default_path && !(*default_path)->empty()) out.default_path = std::filesystem::path(**default_path);
    return out;
}

} // namespace

std::expected<OpenOptions, std::string> read_open_options(const lib::Call& call) {
    auto object = lib::read_object_argument(call, "options");
    if (!object) return std::unexpected(std::move(object.error()));
    const ObjectFields options(call, "options", *object);
    // Fields are read in a fixed order (multiple, directory, then filters, defaultPath and title),
    // so a bad `multiple` is the error reported even when the filters are bad too.
    auto multiple = options.boolean("multiple");
    if (!multiple) return std::unexpected(std::move(multiple.error()));
    auto directory = options.boolean("directory");
    if (!directory) return std::unexpected(std::move(directory.error()));
    auto common = read_common(call, options);
    if (!common) return std::unexpected(std::move(common.error()));
    // Left-out or null flags default to false.
    return OpenOptions{multiple->value_or(false), directory->value_or(false), std::move(common->filters),
                       std::move(common->default_path), std::move(common->title)};
}

std::expected<SaveOptions, std::string> read_save_options(const lib::Call& call) {
    auto object = lib::read_object_argument(call, "options");
    if (!object) return std::unexpected(std::move(object.error()));
    auto common = read_common(call, ObjectFields(call, "options", *object));
    if (!common) return std::unexpected(std::move(common.error()));
    return SaveOptions{std::move(common->filters), std::move(common->default_path), std::move(common->title)};
}

std::expected<MessageOptions, std::string> read_message_options(const lib::Call& call) {
    auto message = lib::read_string_argument(call, "message");
    if (!message) return std::unexpected(std::move(message.error()));
    auto title = services::read_optional_string_argument(call, "title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto kind_text = services::read_optional_string_argument(call, "kind");
    if (!kind_text) return std::unexpected(std::move(kind_text.error()));

    // A missing or null kind means Info, the same as an explicit "info".
    MessageKind kind = MessageKind::Info;
    if (*kind_text) {
        // The match is exact, so "Warning" or "INFO" is refused with the unknown-kind text.
        if (**kind_text == "warning")
            kind = MessageKind::Warning;
        else if (**kind_text == "error")
            kind = MessageKind::Error;
        else if (**kind_text != "info")
            return std::unexpected(lib::invalid_args(
                call, "kind",
                fmt::format("unknown kind \"{}\", expected \"info\", \"warning\" or \"error\"", **kind_text)));
    }
    return MessageOptions{std::move(*message), std::move(*title), kind};
}

} // namespace corvellan::shell::dialog
