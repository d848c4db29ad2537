#pragma once
// How the flash job turns an exception into a step's failure text: the
// library exception's description; an exception without one comes from the
// system (a vanished device, an I/O error) and is named with the step, the
// lost link and the system's text for its code, for example
// "RAM check: device link lost (Input/output error)". A failure is never
// reported as an empty (successful) text.

#include <string>
#include <string_view>

#include "zvbttool/util/exception.h"

namespace zvbttool {

// step names where it happened ("RAM check"); empty leaves it out.
std::string failure_text(const exception& e, std::string_view step = {});

// Runs a step; an exception escaping it becomes its failure text.
template <class Step>
[[nodiscard]] std::string guarded_step(Step&& step, std::string_view name = {})
{
    try {
        return step();
    } catch (const exception& e) {
        return failure_text(e, name);
    } catch (const std::exception& e) {
        return e.what()[0] ? std::string(e.what()) : std::string("unknown failure");
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace zvbttool
