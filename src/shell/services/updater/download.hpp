#pragma once

#include "platform/error/error.hpp"
#include "platform/http/http.hpp"
#include "platform/os/temporary_folder.hpp"
#include "shell/services/updater/transport.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace corvellan::shell::updater {

// A downloaded package in a folder of its own inside the cache folder; both go with their owner.
class DownloadedPackage {
public:
    DownloadedPackage(platform::TemporaryFolder folder, std::filesystem::path file)
        : folder_(std::move(folder)), file_(std::move(file)) {}

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    // Deletes the download now.
    void remove() { folder_.remove(); }

private:
    platform::TemporaryFolder folder_;
    std::filesystem::path file_;
};

// What a download reports as it goes: once the answer has come (with its announced length, when
// there is one), then every piece of the body written.
struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
};

// The largest package a download takes when its server announces no length, and the largest length
// it may announce: far above any build of the program, far below what fills a disk by surprise.
inline constexpr std::uint64_t default_package_size_limit = 512ull * 1024 * 1024;

struct DownloadLimits {
    std::uint64_t size_limit = default_package_size_limit;
};

// Streams the package at an HTTPS address into a new file inside `cache_folder` (made when missing;
// anything there but a folder fails with a text that says what it is, and is left alone), so that
// memory does not grow with the package. A package longer than the limit, or than its announced
// length, or an announced length that the cache's device has no room for, fails before it is
// written whole. A failed or stopped download leaves nothing behind.
platform::Result<DownloadedPackage> download_package(const platform::http::Client& client, const std::string& url,
                                                     const std::filesystem::path& cache_folder,
                                                     const Transport& transport, const DownloadLimits& limits,
                                                     const DownloadObserver& observer, std::stop_token stop = {});

} // namespace corvellan::shell::updater
