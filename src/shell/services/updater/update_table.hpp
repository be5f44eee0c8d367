#pragma once

#include "platform/error/error.hpp"
#include "shell/services/updater/download.hpp"
#include "shell/services/updater/manifest.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace corvellan::shell::updater {

// An update that `check` found, under the resource id that names it in the calls that follow.
struct PendingUpdate {
    Manifest manifest;
    // Set once `download` has fetched and verified the package.
    std::optional<DownloadedPackage> package;
};

class UpdateTable;

// One call's hold on an update: the update is out of the table meanwhile, so two calls never work on
// one update at once. It goes back when the hold ends, unless `finish` ended the update for good.
class UpdateClaim {
public:
    UpdateClaim(UpdateTable& table, std::uint64_t rid, PendingUpdate update)
        : table_(&table), rid_(rid), update_(std::move(update)) {}
    UpdateClaim(UpdateClaim&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)), rid_(other.rid_), update_(std::move(other.update_)) {}
    UpdateClaim& operator=(UpdateClaim&&) = delete;
    UpdateClaim(const UpdateClaim&) = delete;
    UpdateClaim& operator=(const UpdateClaim&) = delete;
    ~UpdateClaim();

    PendingUpdate* operator->() { return &update_; }
    // The update is over (installed): it leaves the table, its download with it.
    void finish();

private:
    UpdateTable* table_;
    std::uint64_t rid_;
    PendingUpdate update_;
};

// The service's updates by resource id.
class UpdateTable {
public:
    std::uint64_t add(PendingUpdate update);
    // Fails for a resource id that names no update, or one that another call is working on.
    platform::Result<UpdateClaim> claim(std::uint64_t rid);

private:
    friend class UpdateClaim;
    void put_back(std::uint64_t rid, PendingUpdate update);
    void forget(std::uint64_t rid);

    mutable std::mutex mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, std::optional<PendingUpdate>> updates_;
};

} // namespace corvellan::shell::updater
