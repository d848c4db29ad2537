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
