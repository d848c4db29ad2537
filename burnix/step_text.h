#pragma once
// How the flash job turns an exception into a step's failure text: the
// library exception's description, or "ERROR <code>" when it has none, so a
// failure is never reported as an empty (successful) text.

#include <string>

#include "zvbttool/util/exception.h"

namespace zvbttool {

std::string failure_text(const exception& e);

// Runs a step; an exception escaping it becomes its failure text.
template <class Step>
[[nodiscard]] std::string guarded_step(Step&& step)
{
    try {
        return step();
    } catch (const exception& e) {
        return failure_text(e);
    } catch (const std::exception& e) {
        return e.what()[0] ? std::string(e.what()) : std::string("unknown failure");
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace zvbttool
