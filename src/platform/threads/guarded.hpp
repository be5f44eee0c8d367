#pragma once

#include <mutex>
#include <utility>

namespace corvellan::platform {

// A value that can only be reached with its mutex held.
template <class T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    class Lock {
    public:
        explicit Lock(Guarded& owner) : lock_(owner.mutex_), value_(owner.value_) {}
        T& operator*() { return value_; }
        T* operator->() { return &value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    [[nodiscard]] Lock lock() { return Lock(*this); }

private:
    std::mutex mutex_;
    T value_{};
};

} // namespace corvellan::platform
