/*
 * Starts a pthread with a chosen stack size, runs the body there and joins it before returning.
 * The job lives on the caller's stack and stays valid because the join waits until run_job is done
 * with it.
 */
#include "shell/stack_thread.hpp"

#include <pthread.h>

#include <memory>

namespace corvellan::shell {
namespace {

struct Job {
    std::string name;
    std::move_only_function<void()> body;
};

void* run_job(void* argument) {
    auto* job = static_cast<Job*>(argument);
    pthread_setname_np(pthread_self(), job->name.c_str());
    job->body();
    return nullptr;
}

struct AttributesDeleter {
    void operator()(pthread_attr_t* attributes) const { pthread_attr_destroy(attributes); }
};

} // namespace

platform::Result<void> run_on_new_thread(const std::string& name, std::size_t stack_size,
                                         std::move_only_function<void()> body) {
    // Linux thread names hold 15 characters plus the terminator; a longer name makes
    // pthread_setname_np fail.
    Job job{name.substr(0, 15), std::move(body)};
    pthread_attr_t storage;
    if (const int rc = pthread_attr_init(&storage); rc != 0) return platform::fail(platform::Error::from_errno(rc));
    // Once the attributes are initialised, they are destroyed on every return path, including a
    // failed setstacksize or create.
    const std::unique_ptr<pthread_attr_t, AttributesDeleter> attributes(&storage);
    if (const int rc = pthread_attr_setstacksize(attributes.get(), stack_size); rc != 0)
        return platform::fail(platform::Error::from_errno(rc));
    pthread_t thread{};
    if (const int rc = pthread_create(&thread, attributes.get(), run_job, &job); rc != 0)
        return platform::fail(platform::Error::from_errno(rc));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace corvellan::shell
