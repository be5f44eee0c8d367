#include "shell/ipc/message_frame.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <vector>

namespace corvellan::shell {
namespace {

namespace json = boost::json;

constexpr auto npos = std::string_view::npos;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters that end a plain value: they belong to the structure around it.
bool is_structural(char c) {
    return is_json_space(c) || c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_space(text[at])) ++at;
    return at;
}

// Just past the string that opens at `at`; npos when it never closes.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return npos;
}

// Just past the value that starts at `at`. Brackets are paired on a stack of their own rather than
// descended into, so no depth is too much; npos when the value is missing, breaks off or closes a
// bracket with the other kind.
std::size_t value_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return npos;
    if (text[at] == '"') return string_end(text, at);
    if (text[at] != '[' && text[at] != '{') {
        std::size_t end = at;
        while (end < text.size() && !is_structural(text[end])) ++end;
        return end == at ? npos : end;
    }
    std::vector<char> closers;
    for (std::size_t i = at; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            if (i == npos) return npos;
            continue;
        }
        if (c == '[' || c == '{') {
            closers.push_back(c == '[' ? ']' : '}');
        } else if (c == ']' || c == '}') {
            if (closers.back() != c) return npos;
            closers.pop_back();
            if (closers.empty()) return i + 1;
        }
        ++i;
    }
    return npos;
}

json::value read_value(std::string_view text) {
    json::parse_options options;
    options.max_depth = 512;
    std::error_code code;
    json::value value = json::parse(text, code, {}, options);
    return code ? json::value() : value;
}

} // namespace

std::optional<json::object> top_level_members(std::string_view text, std::initializer_list<std::string_view> names) {
    std::size_t i = skip_space(text, 0);
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    json::object found;
    i = skip_space(text, i + 1);
    if (i < text.size() && text[i] == '}') {
        ++i;
    } else {
        for (;;) {
            if (i >= text.size() || text[i] != '"') return std::nullopt;
            const std::size_t key_end = string_end(text, i);
            if (key_end == npos) return std::nullopt;
            const json::value key = read_value(text.substr(i, key_end - i));
            i = skip_space(text, key_end);
            if (i >= text.size() || text[i] != ':') return std::nullopt;
            i = skip_space(text, i + 1);
            const std::size_t end = value_end(text, i);
            if (end == npos) return std::nullopt;
            if (key.is_string() && std::ranges::find(names, std::string_view(key.get_string())) != names.end())
                found.insert_or_assign(key.get_string(), read_value(text.substr(i, end - i)));
            i = skip_space(text, end);
            if (i >= text.size()) return std::nullopt;
            if (text[i] == '}') {
                ++i;
                break;
            }
            if (text[i] != ',') return std::nullopt;
            i = skip_space(text, i + 1);
        }
    }
    if (skip_space(text, i) != text.size()) return std::nullopt;
    return found;
}

} // namespace corvellan::shell
