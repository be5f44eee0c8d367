#pragma once

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "platform/tasks.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace corvellan::lib {

// A success carries one written JSON value; an error one plain text.
using Answer = std::expected<std::string, std::string>;

// Answers a call exactly once; later answers are dropped. Move-only.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::move_only_function<void(Answer)> deliver) : deliver_(std::move(deliver)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void respond(Answer answer) {
        if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(answer));
    }
    [[nodiscard]] bool answered() const { return !deliver_; }

private:
    std::move_only_function<void(Answer)> deliver_;
};

using RawBytes = std::vector<std::uint8_t>;

// One call of a command, as the shell delivers it.
struct Call {
    std::string name;
    // The named arguments, or the raw bytes that a page may send instead of a JSON object.
    std::variant<boost::json::object, RawBytes> payload;
    Responder responder;
};

// What the framework supplies to the commands besides the call's own arguments.
struct CommandEnvironment {
    std::shared_ptr<AppState> state;
    std::shared_ptr<AppHandle> app;
    // Where the dispatcher starts the command tasks. A task's own copy has none.
    std::shared_ptr<platform::TaskSet> tasks;
    // Requested when the program ends: a command gives up what it waits for (a transfer, a
    // back-off wait, an FFmpeg run), cleans up and answers.
    std::stop_token stop;
};

// Dispatches a call to its command: when the name is one of the table's, the call is moved into a
// task of the environment's task set and true is answered at once (the call is answered with the
// failure when no task can be started, the set is ending included); otherwise the call is left
// untouched and false is answered, and the caller answers it with `command_not_found`.
bool invoke_handler(Call& call, const CommandEnvironment& environment);

// The answer to a call whose name is outside every table.
std::string command_not_found(std::string_view name);

} // namespace corvellan::lib
