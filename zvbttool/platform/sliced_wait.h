#pragma once
// The sliced blocking wait of the device seams (serial port, USB driver): a
// wait that may last long is cut into slices of at most one hook period, so
// the caller's hook runs on the waiting thread once per period while the
// operation is unfinished (also while it makes progress), and an optional
// deadline ends it. Internal to zvbttool/platform/.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zvbttool::platform {

class sliced_wait {
public:
    using clock = std::chrono::steady_clock;
    using deadline_type = std::optional<clock::time_point>;

    sliced_wait(clock::time_point start, std::chrono::milliseconds period) : period(period), due(start + period) {}

    // Milliseconds until a time point, rounded up so a wait never ends a
    // fraction of a millisecond early; 0 once it has passed.
    static std::int64_t ms_until(clock::time_point when) noexcept
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - clock::now()).count();
        return std::max<std::int64_t>(left, 0);
    }

    // One slice. wait(ms) blocks up to ms and returns 0 (ready), ETIMEDOUT
    // (the slice passed) or an error of its own. Returns 0 to look again,
    // ETIMEDOUT once the deadline has passed, ECANCELED when the hook
    // abandons the operation, or the error of wait().
    template <class Wait>
    [[nodiscard]] int step(Wait&& wait, const deadline_type& deadline, const std::function<bool()>& hook)
    {
        std::int64_t ms = ms_until(due);
        if (deadline) {
            const std::int64_t left = ms_until(*deadline);
            if (left == 0)
                return ETIMEDOUT;
            ms = std::min(ms, left);
        }
        const int w = wait(static_cast<int>(ms));
        if (w != 0 && w != ETIMEDOUT)
            return w;
        if (w == ETIMEDOUT && deadline && clock::now() >= *deadline)
            return ETIMEDOUT;
        return go_on(hook) ? 0 : ECANCELED;
    }

    // When the hook is next due: a wait of the caller's own ends by then.
    clock::time_point hook_due() const noexcept { return due; }

    // After a wait of the caller's own: runs the hook when its period has
    // come. 0 to go on, ECANCELED when the hook abandons the operation.
    [[nodiscard]] int after_own_wait(const std::function<bool()>& hook) { return go_on(hook) ? 0 : ECANCELED; }

private:
    // Runs the hook when its period has come; false when it asks to abandon.
    [[nodiscard]] bool go_on(const std::function<bool()>& hook)
    {
        const auto now = clock::now();
        if (now < due)
            return true;
        due = now + period;
        return !hook || hook();
    }

    std::chrono::milliseconds period;
    clock::time_point due;
};

}  // namespace zvbttool::platform
