#pragma once
// Base of every library object and its counted handle.
//
// Objects are created by factory functions that return them inside a handle;
// the release that takes the count from 1 to 0 deletes the object on the
// releasing thread. Objects are never copied: identity is shared through handles.

#include <atomic>
#include <cstdint>

#include <boost/intrusive_ptr.hpp>

namespace zvbttool {

class refcount {
public:
    refcount() noexcept = default;
    virtual ~refcount() = default;

    refcount(const refcount&) = delete;
    refcount& operator=(const refcount&) = delete;

    // Current number of references (for diagnostics and tests only).
    [[nodiscard]] std::int32_t use_count() const noexcept { return count.load(std::memory_order_acquire); }

private:
    friend void refcount_addref(const refcount* object) noexcept;
    friend void refcount_release(const refcount* object) noexcept;

    // A freshly constructed object has count 0; the first handle makes it 1.
    mutable std::atomic<std::int32_t> count{0};
};

void refcount_addref(const refcount* object) noexcept;
void refcount_release(const refcount* object) noexcept;

// Hooks through which boost::intrusive_ptr counts every library object.
inline void intrusive_ptr_add_ref(const refcount* object) noexcept { refcount_addref(object); }
inline void intrusive_ptr_release(const refcount* object) noexcept { refcount_release(object); }

// The counted handle of a library object.
template <class T>
using handle = boost::intrusive_ptr<T>;

}  // namespace zvbttool
