# Small helpers shared by the build files.

# zv_glob_sources(<var> <dir>...): every .cpp directly inside the given folders.
function(zv_glob_sources out)
  set(all "")
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# zv_program(<name> <folder>...): a program's engine <name>_engine, a static
# library of plain C++ (no Qt) from the .cpp files directly inside the folders,
# made once there is one, on the device library; then, only with ZV_UI, its
# windows in ui/ (that folder's own CMakeLists.txt).
macro(zv_program name)
  zv_glob_sources(zv_program_sources ${ARGN})
  if(zv_program_sources)
    add_library(${name}_engine STATIC ${zv_program_sources})
    target_include_directories(${name}_engine PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name}_engine PUBLIC zvbttool)
  endif()
  if(ZV_UI AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/CMakeLists.txt)
    add_subdirectory(ui)
  endif()
endmacro()
