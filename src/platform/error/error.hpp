#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvellan::platform {

// A failure inside a step: a message plus the context texts added on its way out. The outermost
// message (the last context, or the message itself) is what a command shows after its prefix; the
// rest of the chain is for diagnosis only.
class Error {
public:
    explicit Error(std::string message);

    static Error from_system(std::error_code code);
    static Error from_errno(int errno_value);

    // Adds a context text over everything so far; it becomes the outermost message.
    Error& add_context(std::string text) &;
    Error&& add_context(std::string text) &&;

    [[nodiscard]] const std::string& outermost() const { return chain_.back(); }
    [[nodiscard]] const std::string& root() const { return chain_.front(); }
    // From the root message to the outermost context.
    [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }
    // "outermost: cause: ... : root", for logs and test failures.
    [[nodiscard]] std::string describe() const;
    // The same for what lies beneath the outermost message; empty when nothing does.
    [[nodiscard]] std::string describe_causes() const;
    // The errno value that the root failure came with (`from_errno`, or `from_system` with a code of
    // the generic or system category); 0 for a failure of the program's own. Code that must tell one
    // failure from another tests this, never the text.
    [[nodiscard]] int errno_value() const { return errno_value_; }

private:
    std::vector<std::string> chain_;
    int errno_value_ = 0;
};

template <class T> using Result = std::expected<T, Error>;

// The usual way to fail: `return fail("...")`.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Passes a failed result's error on unchanged, into a result of another value type:
// `if (!read) return propagate(read);`
template <class T, class E> std::unexpected<E> propagate(std::expected<T, E>& failed) {
    return std::unexpected(std::move(failed.error()));
}

// The error with "<prefix><its outermost message>" as its new outermost message: the step that
// failed, then why, while the chain below keeps the causes for diagnosis.
inline Error prefixed(Error error, std::string_view prefix) {
    std::string text(prefix);
    text += error.outermost();
    return std::move(error).add_context(std::move(text));
}

// Adds a context to the error of a failed result and passes a success through.
template <class T> Result<T> with_context(Result<T> result, std::string text) {
    if (!result) result.error().add_context(std::move(text));
    return result;
}

} // namespace corvellan::platform
