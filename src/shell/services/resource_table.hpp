#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace corvellan::shell {

// Something a service keeps for the page between calls (an open store, a key storage session, a
// file being read line by line), reached by the number the page was given for it.
class Resource {
public:
    virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

// The resources of one application, shared by the services that hand out ids, so that an id names
// one resource whichever service made it. Any thread.
class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);
    // The resource behind `rid` when it is of kind `T`; null when the id is unknown or names a
    // resource of another kind, so a store id never reaches the key storage.
    template <class T> [[nodiscard]] std::shared_ptr<T> get(ResourceId rid) const {
        return std::dynamic_pointer_cast<T>(find(rid));
    }
    // Forgets the resource; true when there was one. It ends once its last user lets it go.
    bool close(ResourceId rid);

private:
    [[nodiscard]] std::shared_ptr<Resource> find(ResourceId rid) const;

    mutable std::mutex mutex_;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
    ResourceId next_ = 1;
};

} // namespace corvellan::shell
