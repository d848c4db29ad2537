#pragma once
// The support-FT item of the system group (45): the chip's vendor
// calibration sequence (RF auto calibration, ICP calibration, programming of
// the information block) chosen by its ALGORITHM parameter.

#include <cstdint>
#include <string>

#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class system_type;

// Sequence 0: the three commands with their pauses; RESULT "1" and the
// item's TIME after a complete sequence. The first failing command ends it
// with code 1.
errline_type run_support_ft(const std::string& params, system_type& group, std::uint32_t item,
                            const errline_type& incoming);

}  // namespace zvbttool::benchrun
