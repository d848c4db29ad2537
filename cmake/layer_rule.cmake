# zv_parse_layer_rule(<rule> <layer var> <uses var>): a rule "folder:used used"
# of a layer list split into the folder and the list of folders it stands on
# directly. Read by the build (benchrun/CMakeLists.txt) and the layer check.
macro(zv_parse_layer_rule rule layer_var uses_var)
  string(REPLACE ":" ";" zv_rule_parts "${rule}")
  list(GET zv_rule_parts 0 ${layer_var})
  list(LENGTH zv_rule_parts zv_rule_count)
  set(${uses_var} "")
  if(zv_rule_count GREATER 1)
    list(GET zv_rule_parts 1 ${uses_var})
    string(REPLACE " " ";" ${uses_var} "${${uses_var}}")
  endif()
endmacro()
