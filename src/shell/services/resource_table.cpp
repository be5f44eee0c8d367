#include "shell/services/resource_table.hpp"

namespace corvellan::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    // Ids are never given out twice in a run, so a page that kept an old id cannot reach whatever
    // came after it.
    const ResourceId rid = next_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

bool ResourceTable::close(ResourceId rid) {
    std::lock_guard lock(mutex_);
    return resources_.erase(rid) > 0;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    return found == resources_.end() ? nullptr : found->second;
}

} // namespace corvellan::shell
