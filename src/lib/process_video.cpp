/*
 * Bridges the page's process-video command to the pipeline. It reads five named arguments in a
 * fixed order and builds a ProcessRequest from them. It then runs process_video with the
 * environment's state, app handle, settings and stop token, and answers the result's JSON or the
 * failure.
 */
#include "lib/commands.hpp"
#include "lib/contract/arguments.hpp"
#include "lib/pipeline.hpp"

namespace corvellan::lib {

Answer process_video_command(Call& call, const CommandEnvironment& environment) {
    auto arguments = read_arguments<std::string, std::string, bool, bool, bool>(
        call, {"videoPath", "apiKey", "generateSrt", "generateVtt", "enableBurnIn"});
    if (!arguments) return failed(arguments.error());
    auto& [video_path, api_key, generate_srt, generate_vtt, enable_burn_in] = *arguments;
    const ProcessRequest request{std::move(video_path), std::move(api_key), generate_srt, generate_vtt, enable_burn_in};

    auto result = process_video(request, *environment.state, *environment.app, environment.settings, environment.stop);
    if (!result) return failed(result.error());
    return std::move(*result).to_json();
}

} // namespace corvellan::lib
