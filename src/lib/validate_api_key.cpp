/*
 * Answers whether the service accepts an API key. It reads "apiKey" and asks the service at the
 * configured base URL under the environment's stop token, then answers the JSON text true or
 * false, or the failure.
 */
#include "lib/commands.hpp"
#include "lib/contract/arguments.hpp"

#include "groq/validate_api_key.hpp"

namespace corvellan::lib {

Answer validate_api_key_command(Call& call, const CommandEnvironment& environment) {
    auto api_key = read_string_argument(call, "apiKey");
    if (!api_key) return failed(api_key.error());
    auto accepted =
        groq::validate_api_key(std::move(*api_key), environment.settings.service_base_url, environment.stop);
    if (!accepted) return failed(accepted.error());
    return *accepted ? "true" : "false";
}

} // namespace corvellan::lib
