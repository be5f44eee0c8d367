#include "lib/arguments.hpp"
#include "lib/commands.hpp"
#include "lib/pipeline.hpp"

namespace corvellan::lib {

void process_video_command(Call call, CommandEnvironment environment) {
    auto arguments = read_arguments<std::string, std::string, bool, bool, bool>(
        call, {"videoPath", "apiKey", "generateSrt", "generateVtt", "enableBurnIn"});
    if (!arguments) {
        call.responder.respond(std::unexpected(std::move(arguments.error())));
        return;
    }
    auto& [video_path, api_key, generate_srt, generate_vtt, enable_burn_in] = *arguments;
    const ProcessRequest request{std::move(video_path), std::move(api_key), generate_srt, generate_vtt, enable_burn_in};

    auto result = process_video(request, *environment.state, *environment.app, environment.stop);
    if (!result) {
        call.responder.respond(std::unexpected(std::move(result.error())));
        return;
    }
    call.responder.respond(std::move(*result).to_json());
}

} // namespace corvellan::lib
