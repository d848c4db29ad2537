#include "zvbttool/base/refcount.h"

namespace zvbttool {

void refcount_addref(const refcount* object) noexcept
{
    if (object == nullptr)
        return;
    object->count.fetch_add(1, std::memory_order_relaxed);
}

void refcount_release(const refcount* object) noexcept
{
    if (object == nullptr)
        return;
    // acq_rel: every write made through other handles happens before the delete.
    if (object->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

}  // namespace zvbttool
