# Holds every include of the library and the programs against the layers
# (cmake -P; run by the build before the library compiles).
#   ROOT          the source tree
#   RULES         "layer:used used|layer:used|..." from the bottom up (zvbttool/CMakeLists.txt)
#   STATION_RULES the station engine's folders in the same form (benchrun/layers.cmake)
#   STAMP         the file written when every include keeps to the layers
# A library folder may include itself and the layers it stands on, directly or
# through others; zvbttool/ui may include every library layer. The library
# includes no program and no simulator; a program includes no other program
# and no simulator. Inside the station each folder of benchrun/ (a sub-folder
# is a layer of its own) may include its own files and those of the folders it
# stands on; benchrun/ui may include all of them; a station folder missing
# from the list is refused. The simulator library (sim/ but sim/bin, whose
# sample writers use a program's engine to write that program's files)
# includes no program. Any breach fails with the file and include.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/layer_rule.cmake)

set(programs benchrun burnix romsmith scribbet)

# reach_<prefix><layer>: the layer and everything it stands on; <prefix>layers: all layers in order.
macro(read_rules text prefix)
  string(REPLACE "|" ";" rules "${text}")
  set(${prefix}layers "")
  foreach(rule ${rules})
    zv_parse_layer_rule("${rule}" layer direct)
    set(reach_${prefix}${layer} ${layer})
    foreach(used ${direct})
      list(APPEND reach_${prefix}${layer} ${reach_${prefix}${used}})
    endforeach()
    list(REMOVE_DUPLICATES reach_${prefix}${layer})
    list(APPEND ${prefix}layers ${layer})
  endforeach()
endmacro()

set(problems "")
# Every quoted include of the files matched by the globs that matches refused
# and not allowed is a problem.
macro(check_files globs allowed_regex refused_regex)
  file(GLOB files ${globs})
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "${refused_regex}" AND NOT path MATCHES "${allowed_regex}")
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        string(APPEND problems "  ${rel}: #include \"${path}\"\n")
      endif()
    endforeach()
  endforeach()
endmacro()
macro(check_folder folder allowed_regex refused_regex)
  file(GLOB_RECURSE folder_files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  check_files("${folder_files}" "${allowed_regex}" "${refused_regex}")
endmacro()

# Library folders.
read_rules("${RULES}" "")
set(reach_ui ui ${layers})
foreach(layer ${layers} ui)
  list(JOIN reach_${layer} "|" reach)
  set(others "${programs};sim")
  list(JOIN others "|" others)
  check_folder("zvbttool/${layer}" "^zvbttool/(${reach})/" "^(zvbttool/[a-z_]+|${others})/")
endforeach()

# Programs: the library and themselves only.
foreach(program ${programs})
  set(others ${programs})
  list(REMOVE_ITEM others ${program})
  list(APPEND others sim)
  list(JOIN others "|" others)
  check_folder("${program}" "^zvbttool/" "^(${others})/")
endforeach()

# The station engine's folders, each with its own files only.
read_rules("${STATION_RULES}" "station_")
foreach(layer ${station_layers})
  list(JOIN reach_station_${layer} "|" reach)
  check_files("${ROOT}/benchrun/${layer}/*.h;${ROOT}/benchrun/${layer}/*.cpp" "^benchrun/(${reach})/[^/]+$" "^benchrun/")
endforeach()
file(GLOB_RECURSE station_files "${ROOT}/benchrun/*.h" "${ROOT}/benchrun/*.cpp")
foreach(file ${station_files})
  file(RELATIVE_PATH rel "${ROOT}/benchrun" "${file}")
  get_filename_component(folder "${rel}" DIRECTORY)
  if(NOT folder MATCHES "^ui(/|$)" AND NOT folder IN_LIST station_layers)
    string(APPEND problems "  benchrun/${rel}: its folder is not a layer of benchrun/layers.cmake\n")
  endif()
endforeach()

# The simulator library: no program's headers.
file(GLOB sim_folders LIST_DIRECTORIES true "${ROOT}/sim/*")
list(JOIN programs "|" program_names)
foreach(folder ${sim_folders})
  get_filename_component(name "${folder}" NAME)
  if(IS_DIRECTORY "${folder}" AND NOT name STREQUAL "bin")
    check_folder("sim/${name}" "^$" "^(${program_names})/")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "These includes run back up the layers, across programs or from the "
                      "simulator library into a program (see ARCHITECTURE.md, Layers):\n${problems}")
endif()
file(WRITE "${STAMP}" "layers kept\n")
