/*
 * Turns a model id into a display name by scanning a small fixed table; ids 1 and 2003 share one
 * name, so a name does not identify a single id.
 */
#include "benchrun/instruments/instrument_base.h"

#include <array>

namespace zvbttool::zvbtdev {

namespace {

struct model_name_row {
    int model_id;
    const char* name;
};

// model id, name
constexpr std::array<model_name_row, 11> model_names{{
    {1, "ZVKM WENDMARK"},
    {2003, "ZVKM WENDMARK"},
    {2, "ZVKM ZV4103"},
    {2001, "MT8852A"},
    {2002, "MT8852B"},
    {2012, "Fluke 289"},
    {2013, "MS8226"},
    {2014, "MULTIMETER"},
    {2101, "PM100"},
    {2401, "N4010A"},
    {2501, "IQFLEX"},
}};

}  // namespace

std::string instrument_model_name(int model_id)
{
    for (const auto& row : model_names) {
        if (row.model_id == model_id) {
            return row.name;
        }
    }
    // Reached when no row matches, for example with id 0.
    return "Unknow Device";
}

}  // namespace zvbttool::zvbtdev
