# What keeps a build cheap: the debug information of the default build type,
# unity batches and the compiler cache. No header is precompiled: GCC maps a precompiled header of 160-290 MB into every
# compile, and on a parallel build those page faults cost more processor
# time than the parsing they save (measured: a library source 8.7 s with one
# against 6.2 s without, a window 11.1 s against 8.3 s, a test batch 28.5 s
# against 26.3 s, eight compiles at once). ARCHITECTURE.md (Build) says what
# each target gets.

# The default build type carries line tables and function names: enough for
# a debugger's backtrace and a sanitizer's report with file and line, at a
# fraction of the cost of full debug information, which the Debug type keeps.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-gline-tables-only>)
else()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()


# The library's and the station engine's sources compile in unity batches of
# eight: a batch is one translation unit, so the standard, Boost and project
# headers its sources share are parsed once per batch instead of once per
# source. A source whose file-local names meet another source's of its batch
# compiles on its own (zv_unity_skip in the folder's CMakeLists.txt): two
# helpers of one name would not compile together or, with other parameters,
# would overload each other without a word. scripts/check_unity_names (the
# test unity_batches_share_no_names) finds them.
set(ZV_UNITY_BATCH 8)
function(zv_unity_batches target)
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
endfunction()

# zv_unity_skip(<source>...): sources, relative to the calling folder, that
# compile on their own instead of in a batch.
function(zv_unity_skip)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
