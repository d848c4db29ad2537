# Holds every include of the library and the programs against the layers
# (cmake -P; run by the build before the library compiles).
#   ROOT  the source tree
#   RULES "layer:used used|layer:used|..." from the bottom up (zvbttool/CMakeLists.txt)
#   STAMP the file written when every include keeps to the layers
# A library folder may include itself and the layers it stands on, directly or
# through others; zvbttool/ui may include every library layer. The library
# includes no program and no simulator; a program includes no other program
# and no simulator. Any breach fails with the file, line and include.

cmake_minimum_required(VERSION 3.25)

set(programs benchrun burnix romsmith scribbet)
string(REPLACE "|" ";" rules "${RULES}")

set(layers "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(LENGTH parts count)
  set(direct "")
  if(count GREATER 1)
    list(GET parts 1 direct)
    string(REPLACE " " ";" direct "${direct}")
  endif()
  # Everything a layer may reach: itself and the closure of what it uses.
  set(reach_${layer} ${layer})
  foreach(used ${direct})
    list(APPEND reach_${layer} ${reach_${used}})
  endforeach()
  list(REMOVE_DUPLICATES reach_${layer})
  list(APPEND layers ${layer})
endforeach()
set(reach_ui ui ${layers})

set(problems "")
macro(check_folder folder allowed_regex refused_regex)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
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

# Library folders.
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

if(problems)
  message(FATAL_ERROR "These includes run back up the layers or across programs "
                      "(see ARCHITECTURE.md, Layers):\n${problems}")
endif()
file(WRITE "${STAMP}" "layers kept\n")
