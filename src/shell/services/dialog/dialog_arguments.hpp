#pragma once

#include "lib/contract/command.hpp"
#include "shell/services/dialog/file_filter.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::shell::dialog {

// `open` {options: {multiple, directory, filters, defaultPath, title}}.
struct OpenOptions {
    bool multiple = false;
    bool directory = false;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> default_path;
    std::optional<std::string> title;
    friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

// `save` {options: {defaultPath, filters, title}}.
struct SaveOptions {
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> default_path;
    std::optional<std::string> title;
    friend bool operator==(const SaveOptions&, const SaveOptions&) = default;
};

enum class MessageKind { Info, Warning, Error };

// `message`, `ask` and `confirm` {message, title?, kind?}: kind "info", "warning" or "error".
struct MessageOptions {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    friend bool operator==(const MessageOptions&, const MessageOptions&) = default;
};

// Each error's message is the call's whole answer text ("invalid args `options` for command `open`: ...").
platform::Result<OpenOptions> read_open_options(const lib::Call& call);
platform::Result<SaveOptions> read_save_options(const lib::Call& call);
platform::Result<MessageOptions> read_message_options(const lib::Call& call);

} // namespace corvellan::shell::dialog
