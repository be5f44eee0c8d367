/*
 * Builds a lib::Call whose responder fulfils a shared promise, so a test can block on the matching
 * future through CallProbe::wait until the answer arrives or the time-out passes.
 */
#include "call_probe.hpp"

#include <stdexcept>

namespace corvellan::testing {

lib::Answer CallProbe::wait(std::chrono::seconds timeout) {
    if (answer.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("the call was not answered in time");
    return answer.get();
}

CallProbe make_call(std::string name, std::string_view arguments_json) {
    // The promise is held by a shared pointer, so the responder keeps it alive after make_call
    // returns.
    auto promise = std::make_shared<std::promise<lib::Answer>>();
    CallProbe probe;
    probe.answer = promise->get_future();
    probe.call.name = std::move(name);
    // Throws if the text is not valid JSON or is not a JSON object.
    probe.call.payload = boost::json::parse(arguments_json).as_object();
    probe.call.responder = lib::Responder([promise](lib::Answer a) { promise->set_value(std::move(a)); });
    return probe;
}

} // namespace corvellan::testing
