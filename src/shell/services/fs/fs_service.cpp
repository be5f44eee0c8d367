/*
 * Answers the "fs" service's calls on WorkerService threads. `FsCalls::answer` picks the operation
 * by command name, checks the arguments, has each path authorized against the shared FileScope,
 * runs the matching `files` function and turns its result into JSON text or a failure. `copy_file`
 * and `read_text_file_lines_next` take their own arguments and are handled first; the other
 * operations share the `options` and `path` checks. A line reader lives in the shared
 * ResourceTable between calls: `read_text_file_lines` adds it and answers its id, and
 * `read_text_file_lines_next` finds it by that id and closes it once it is read to its end.
 */
#include "shell/services/fs/fs_service.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/text/utf8.hpp"
#include "shell/services/fs/file_operations.hpp"
#include "shell/services/path_arguments.hpp"
#include "shell/services/service_answers.hpp"
#include "shell/services/worker_service.hpp"

#include <limits>

namespace corvellan::shell {
namespace {

// Copies may be long; a few threads keep a quick `exists` from waiting behind one.
constexpr std::size_t worker_threads = 3;

// The options object that may come with a path; null when there is none.
platform::Result<const boost::json::object*> read_options(const lib::Call& call) {
    const auto* value = lib::find_argument(call, "options");
    // Absent or null options give a null pointer and are no failure; anything other than an object
    // is refused.
    if (!value || value->is_null()) return nullptr;
    if (!value->is_object()) return std::unexpected(lib::invalid_args(call, "options", "expected an object"));
    const auto& options = value->get_object();
    // A base folder would make a relative path mean a folder the page did not name.
    if (const auto* base = options.if_contains("baseDir"); base && !base->is_null())
        return std::unexpected(
            lib::invalid_args(call, "options", "baseDir is not supported: give an absolute path"));
    return &options;
}

// The answer is the JSON text true or false.
lib::Answer bool_answer(bool value) { return std::string(value ? "true" : "false"); }

class FsCalls final : public CallHandler {
public:
    FsCalls(std::shared_ptr<const FileScope> scope, std::shared_ptr<ResourceTable> resources)
        : scope_(std::move(scope)), resources_(std::move(resources)) {}

    lib::Answer answer(std::string_view command, const lib::Call& call) override {
        // These two take no `path` or `options`: copy_file reads fromPath and toPath, and the line
        // reader reads rid.
        if (command == "copy_file") return copy_file(call);
        if (command == "read_text_file_lines_next") return next_line(call);
        if (command == "scope-app-index" || command == "scope-app-recursive")
            return std::unexpected(std::string(command) +
                                   " names a folder scope of the file service, not an operation it answers");
        const bool known = command == "exists" || command == "mkdir" || command == "read_dir" ||
                           command == "read_file" || command == "read_text_file" || command == "read_text_file_lines";
        // Checked before any argument is read, so an unknown command is reported as such even when
        // its arguments are also wrong.
        if (!known) return unknown_operation("fs", command);

        // Options are read before the path, so a bad options object, baseDir included, is reported
        // first for every command here.
        auto options = read_options(call);
        if (!options) return lib::failed(options.error());
        auto path = authorize_path_argument(call, "path", *scope_);
        if (!path) return lib::failed(path.error());

        if (command == "exists") {
            auto found = files::exists(*path);
            return found ? bool_answer(*found) : failed(found.error());
        }
        if (command == "mkdir") return make_folder(call, *path, *options);
        if (command == "read_dir") return read_folder(*path);
        if (command == "read_file") return read_bytes(*path);
        if (command == "read_text_file") {
            auto content = files::read_file(*path);
            if (!content) return failed(content.error());
            // The bytes are made valid UTF-8 (invalid sequences replaced) before they are quoted
            // as one JSON string.
            return platform::json::quote(platform::to_utf8_lossy(*content));
        }
        // Only read_text_file_lines is left at this point. The file is opened now, so a missing or
        // non-regular file fails at this call rather than at the first next.
        auto lines = files::TextLines::open(*path);
        if (!lines) return failed(lines.error());
        // The resource id is answered as a decimal number.
        return std::to_string(resources_->add(std::move(*lines)));
    }

private:
    lib::Answer copy_file(const lib::Call& call) const {
        // Both paths are authorized before either file is touched, fromPath first.
        auto from = authorize_path_argument(call, "fromPath", *scope_);
        if (!from) return lib::failed(from.error());
        auto to = authorize_path_argument(call, "toPath", *scope_);
        if (!to) return lib::failed(to.error());
        auto copied = files::copy_file(*from, *to);
        return copied ? null_answer() : failed(copied.error());
    }

    static lib::Answer make_folder(const lib::Call& call, const std::filesystem::path& path,
                                   const boost::json::object* options) {
        // With no options, the folder is not recursive and gets the default permission from
        // files::make_folder.
        bool recursive = false;
        std::optional<mode_t> mode;
        if (options) {
            if (const auto* value = options->if_contains("recursive"); value && !value->is_null()) {
                if (!value->is_bool()) return failed(lib::invalid_args(call, "options", "recursive must be a boolean"));
                recursive = value->get_bool();
            }
            if (const auto* value = options->if_contains("mode"); value && !value->is_null()) {
                // Only a JSON integer passes: 493 (0755) is taken, 4096 is refused, and a number
                // parsed as a double, such as 493.0, has no int64 and is refused.
                const auto* number = value->if_int64();
                if (!number || *number < 0 || *number > 07777)
                    return failed(
                        lib::invalid_args(call, "options", "mode must be a permission number from 0 to 4095"));
                mode = static_cast<mode_t>(*number);
            }
        }
        auto made = files::make_folder(path, recursive, mode);
        return made ? null_answer() : failed(made.error());
    }

    static lib::Answer read_folder(const std::filesystem::path& path) {
        auto entries = files::read_folder(path);
        if (!entries) return failed(entries.error());
        platform::json::Writer out;
        out.begin_array();
        for (const auto& entry : *entries) {
            out.begin_object()
                .key("name")
                .string(platform::to_utf8_lossy(entry.name))
                .key("isDirectory")
                .boolean(entry.is_directory)
                .key("isFile")
                .boolean(entry.is_file)
                .key("isSymlink")
                .boolean(entry.is_symlink)
                .end_object();
        }
        return out.end_array().take();
    }

    static lib::Answer read_bytes(const std::filesystem::path& path) {
        auto content = files::read_file(path);
        if (!content) return failed(content.error());
        platform::json::Writer out;
        out.begin_array();
        // The cast through unsigned char makes a byte 0xFF come out as 255 rather than -1 where
        // char is signed.
        for (const char byte : *content) out.unsigned_integer(static_cast<unsigned char>(byte));
        return out.end_array().take();
    }

    lib::Answer next_line(const lib::Call& call) const {
        // The upper bound is ResourceId's maximum, so the casts below cannot narrow the id.
        auto rid = lib::read_unsigned_argument(call, "rid", std::numeric_limits<ResourceId>::max());
        if (!rid) return lib::failed(rid.error());
        const auto lines = resources_->get<files::TextLines>(static_cast<ResourceId>(*rid));
        // An id under which the table gives no line reader is answered with the unknown-resource
        // text.
        if (!lines) return std::unexpected(unknown_resource_text(*rid));
        auto line = lines->next();
        if (!line) return failed(line.error());
        if (!*line) {
            // Read to its end: the file is closed and the id is spent.
            resources_->close(static_cast<ResourceId>(*rid));
            return null_answer();
        }
        // The line is already valid UTF-8 from finished_line, so it is only quoted here.
        return platform::json::quote(**line);
    }

    std::shared_ptr<const FileScope> scope_;
    std::shared_ptr<ResourceTable> resources_;
};

} // namespace

std::unique_ptr<Service> make_fs_service(std::shared_ptr<const FileScope> scope,
                                         std::shared_ptr<ResourceTable> resources) {
    // Three worker threads, so a quick call need not wait behind one long copy.
    return std::make_unique<WorkerService>("fs", worker_threads,
                                           std::make_unique<FsCalls>(std::move(scope), std::move(resources)));
}

} // namespace corvellan::shell
