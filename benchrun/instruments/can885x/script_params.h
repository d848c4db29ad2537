#pragma once
// The script's parameter texts: the names of the script environment
// parameters by id, and the reading of an MT885x test item's parameter text
// ("KEY VALUE KEY VALUE ...") into the parameter map the script
// configuration takes (Can885x::enable_script_tests).

#include <string>

#include "benchrun/instruments/can885x/can885x.h"

namespace zvbttool::benchrun {

// The environment parameter's name by id ("IOVOLTAGE" for 0, "SET:..." for
// 11 to 32); an empty text for an id without a name. 19 and 20 share a name,
// as do 22 and 23.
std::string script_param_name(int id);

// Reads the pairs in order into params (map[id] = value): a key is looked up
// without regard to case, its value must pass Can885x::validate_param. An odd
// token count, an unknown key or a refused value traces why and returns
// false, the pairs accepted before it kept. After the last pair "ON" is stored
// under id 0, the test's enable flag.
bool parse_param_text(const std::string& text, zvbtdev::cfg_param_map& params);

}  // namespace zvbttool::benchrun
