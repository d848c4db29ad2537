# What keeps a build cheap: the debug information of the default build type
# and the compiler cache. The library, the programs' engines, the simulators
# and the windows compile source by source, so an edit recompiles the one
# source it touches; the test programs compile in unity batches
# (tests/CMakeLists.txt). No header is precompiled: GCC maps a precompiled
# header of 160-290 MB into every compile, and on a parallel build those page
# faults cost more processor time than the parsing they save (measured: a
# library source 8.7 s with one against 6.2 s without, a window 11.1 s
# against 8.3 s, a test batch 28.5 s against 26.3 s, eight compiles at once).
# ARCHITECTURE.md (Build) says what each target gets.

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
