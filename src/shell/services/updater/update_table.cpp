/*
 * Holds pending updates by resource id under one mutex and lends each out to one claim at a time.
 * claim empties the slot and moves the update into an UpdateClaim. The claim's destructor puts it
 * back, unless finish has erased the id.
 */
#include "shell/services/updater/update_table.hpp"

#include <string>

namespace corvellan::shell::updater {

UpdateClaim::~UpdateClaim() {
    // A moved-from or finished claim has no table and puts nothing back.
    if (table_) table_->put_back(rid_, std::move(update_));
}

void UpdateClaim::finish() {
    if (auto* table = std::exchange(table_, nullptr)) table->forget(rid_);
}

std::uint64_t UpdateTable::add(PendingUpdate update) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are not reused after forget.
    const std::uint64_t rid = next_rid_++;
    updates_.emplace(rid, std::move(update));
    return rid;
}

platform::Result<UpdateClaim> UpdateTable::claim(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto found = updates_.find(rid);
    if (found == updates_.end()) return platform::fail("No update has the resource id " + std::to_string(rid));
    // An empty slot marks an update that a claim holds.
    if (!found->second) return platform::fail("The update " + std::to_string(rid) + " is already being worked on");
    return UpdateClaim(*this, rid, std::move(*std::exchange(found->second, std::nullopt)));
}

void UpdateTable::put_back(std::uint64_t rid, PendingUpdate update) {
    std::lock_guard lock(mutex_);
    // Refills the slot that claim emptied.
    updates_[rid] = std::move(update);
}

void UpdateTable::forget(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    updates_.erase(rid);
}

} // namespace corvellan::shell::updater
