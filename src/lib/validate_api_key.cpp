#include "lib/arguments.hpp"
#include "lib/commands.hpp"

#include "groq/validate_api_key.hpp"

namespace corvellan::lib {

void validate_api_key_command(Call call, CommandEnvironment environment) {
    auto api_key = read_string_argument(call, "apiKey");
    if (!api_key) {
        call.responder.respond(std::unexpected(std::move(api_key.error())));
        return;
    }
    auto accepted = groq::validate_api_key(std::move(*api_key), environment.stop);
    if (!accepted) {
        call.responder.respond(std::unexpected(std::move(accepted.error())));
        return;
    }
    call.responder.respond(*accepted ? "true" : "false");
}

} // namespace corvellan::lib
