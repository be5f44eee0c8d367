/*
 * Writes a flat JSON object of string members in the given order with the project's JSON writer.
 */
#include "service_calls.hpp"

#include "platform/json/json_writer.hpp"

namespace corvellan::testing {

std::string json_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    platform::json::Writer out;
    out.begin_object();
    for (const auto& [key, value] : members) out.key(key).string(value);
    return out.end_object().take();
}

} // namespace corvellan::testing
