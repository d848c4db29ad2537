# What keeps a build cheap: the debug information of the default build type,
# precompiled headers, unity batches of the test programs and the compiler
# cache. ARCHITECTURE.md (Build) says what each target gets.

# The default build type carries line tables and function names: enough for
# a debugger's backtrace and a sanitizer's report with file and line, at a
# fraction of the cost of full debug information, which the Debug type keeps.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-gline-tables-only>)
else()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# ccache hashes a precompiled header by its contents, not by when it was
# written: the sloppiness it needs to hit on a source that uses one.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
endif()

# The libFuzzer build instruments some targets and not others, and clang
# refuses a precompiled header made with other sanitizer flags: it builds
# without them (it is not part of scripts/test).
if(ZV_FUZZ)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

# The headers that are precompiled: those most sources include, the standard
# library's and Boost's (everywhere), Qt's (windows) and GoogleTest's (tests).
# Each is parsed once per target instead of once per source.
set(ZV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iterator>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <system_error> <thread> <utility> <vector>
  <boost/function.hpp> <boost/thread/condition_variable.hpp>
  <boost/thread/lock_guard.hpp> <boost/thread/mutex.hpp> <boost/thread/thread.hpp>)
set(ZV_PCH_QT
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFontMetrics> <QGridLayout>
  <QGroupBox> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit>
  <QListWidget> <QObject> <QPainter> <QProgressBar> <QPushButton>
  <QSignalBlocker> <QString> <QTableWidget> <QTimer> <QVBoxLayout> <QWidget>)
set(ZV_PCH_GTEST <gtest/gtest.h>)

# GCC before 13 drops the diagnostic pragmas of a header when it precompiles
# it, and libstdc++ silences these middle-end warnings about its own string
# code with such pragmas: where headers are precompiled they stay off, or
# that code warns in every source that copies a string.
set(ZV_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ZV_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# zv_use_pch(<target> REUSE_FROM <host> | <headers>...): the target's sources
# get the headers precompiled (or the host target's), with ZV_PCH_OPTIONS.
function(zv_use_pch target)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if("${ARGV1}" STREQUAL "REUSE_FROM")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
  target_compile_options(${target} PRIVATE ${ZV_PCH_OPTIONS})
endfunction()

# A target with fewer sources than this gains less from a header of its own
# than the header costs to make.
set(ZV_PCH_MIN_SOURCES 4)

# zv_precompile(<target> [QT]): the target's sources get the standard and
# Boost headers (and with QT, Qt's) precompiled, once the target has enough
# sources to pay for it.
function(zv_precompile target)
  cmake_parse_arguments(arg "QT" "" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS ZV_PCH_MIN_SOURCES)
    return()
  endif()
  set(headers ${ZV_PCH_STD})
  if(arg_QT)
    list(APPEND headers ${ZV_PCH_QT})
  endif()
  zv_use_pch(${target} ${headers})
endfunction()
