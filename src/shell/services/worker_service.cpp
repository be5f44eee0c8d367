/*
 * Answers each call on the worker tasks exactly once. The answer is the handler's answer, a
 * failure built from a thrown exception, or the ending text when the tasks refuse the job.
 */
#include "shell/services/worker_service.hpp"

#include "platform/log/log.hpp"
#include "platform/threads/tasks.hpp"

#include <exception>

namespace corvellan::shell {

void WorkerService::invoke(std::string_view command, ServiceCall call) {
    // The call is shared so that its responder stays reachable here when post refuses and drops
    // the job.
    auto shared = std::make_shared<lib::Call>(std::move(call.call));
    const bool posted = workers_.post([this, command = std::string(command), shared] {
        lib::Answer answer;
        // The edge of the worker: nothing that a call does may end the program.
        try {
            answer = handler_->answer(command, *shared);
        } catch (const std::exception& e) {
            log::error(log::target::lib, "the {} service failed on {}: {}", name_, command, e.what());
            answer = std::unexpected("the " + name_ + " service failed: " + e.what());
        }
        shared->responder.respond(std::move(answer));
    });
    if (!posted) shared->responder.respond(std::unexpected(std::string(platform::TaskSet::ending_text)));
}

} // namespace corvellan::shell
