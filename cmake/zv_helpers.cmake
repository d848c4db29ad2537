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
    zv_precompiled_headers(${name}_engine engine)
    target_include_directories(${name}_engine PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name}_engine PUBLIC zvbttool)
  endif()
  if(ZV_UI AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/CMakeLists.txt)
    add_subdirectory(ui)
  endif()
endmacro()

# zv_program_ui(<name>): in a program's ui/ folder, its windows <name>_ui, a
# static Qt 6 Widgets library of every source there but main.cpp, on the
# program's engine and the library's user-interface base; and the program
# <name>, that folder's main.cpp.
function(zv_program_ui name)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  add_library(${name}_ui STATIC ${sources})
  zv_precompiled_headers(${name}_ui window)
  set_target_properties(${name}_ui PROPERTIES AUTOMOC ON)
  target_include_directories(${name}_ui PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_ui PUBLIC ${name}_engine zvbttool_ui Qt6::Widgets)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_ui)
endfunction()
