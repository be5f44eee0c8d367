#pragma once

#include "lib/contract/command.hpp"

#include <boost/json/object.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell::services {

// Reads the arguments of a service call. Every error is the whole answer text, in the shape the
// command table uses: "invalid args `key` for command `name`: reason".

// A text that the service hands on to a C interface (an entry name, an address, a path). One that
// holds a NUL is refused, since the C side would read it cut there and reach another entry or
// address than the one the service checked; `what` names it in the refusal ("the entry name").
std::expected<std::string, std::string> read_name_argument(const lib::Call& call, std::string_view key,
                                                           std::string_view what);

// Whether `text` holds a NUL, which a C interface would read as its end.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// An argument that may be left out or null: nothing then.
std::expected<std::optional<std::string>, std::string> read_optional_string_argument(const lib::Call& call,
                                                                                     std::string_view key);

// The fields of an object argument (`argument` names it in the error), each optional: a field
// that is left out or null gives nothing.
class ObjectFields {
public:
    ObjectFields(const lib::Call& call, std::string_view argument, const boost::json::object& object)
        : call_(call), argument_(argument), object_(object) {}

    std::expected<std::optional<bool>, std::string> boolean(std::string_view field) const;
    std::expected<std::optional<std::string>, std::string> string(std::string_view field) const;
    // An array of texts.
    std::expected<std::optional<std::vector<std::string>>, std::string> strings(std::string_view field) const;
    // An array of objects, handed out as they are.
    std::expected<std::optional<std::vector<const boost::json::object*>>, std::string>
    objects(std::string_view field) const;

    // The answer text for a field whose value is wrong in a way the readers above cannot see.
    [[nodiscard]] std::string invalid(std::string_view field, std::string_view expected) const;

private:
    [[nodiscard]] const boost::json::value* present(std::string_view field) const;

    const lib::Call& call_;
    std::string argument_;
    const boost::json::object& object_;
};

} // namespace corvellan::shell::services
