// Loaded into the program with LD_PRELOAD: every allocation made on the thread named
// "gen-context" fails as it would when memory runs out; every other thread allocates as usual.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool on_the_failing_thread() {
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "gen-context") == 0;
}

} // namespace

void* operator new(std::size_t size) {
    if (on_the_failing_thread()) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
