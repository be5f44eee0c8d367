#pragma once

#include <boost/json/object.hpp>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace corvellan::shell {

// The members `names` of the JSON object that `text` is at its top level, each with the value of
// its last occurrence, as the JSON reader keeps duplicates; a value that the reader refuses reads
// as null. The other members are not taken in: their values need only be whole (a string that
// closes, brackets that pair up, or a plain run of characters such as a number), whatever they
// hold inside (any depth, escapes or bytes the reader refuses).
// Nothing when the text is not an object at its top level: it does not open with "{", a key is not
// a string, a value breaks off or is missing, or anything but white space follows the closing "}".
[[nodiscard]] std::optional<boost::json::object> top_level_members(std::string_view text,
                                                                   std::initializer_list<std::string_view> names);

} // namespace corvellan::shell
