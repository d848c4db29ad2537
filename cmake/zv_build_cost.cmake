# What keeps a build cheap: the debug information of the default build type,
# the compiler cache, huge pages for the compiler's memory and, with clang,
# precompiled headers. The library, the programs' engines, the simulators and
# the windows compile source by source, so an edit recompiles the one source
# it touches; the test programs compile in unity batches
# (tests/CMakeLists.txt). cmake/README.md says what each target gets and
# what it cost when measured.

# The default build type carries line tables and function names: enough for
# a debugger's backtrace and a sanitizer's report with file and line, at a
# fraction of the cost of full debug information, which the Debug type keeps.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-gline-tables-only>)
else()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Precompiled headers. Half to nine tenths of a source's compile time goes
# into the standard, Boost, Qt and GoogleTest headers it includes, not into
# its own code. Clang reads a precompiled header lazily, taking from it only
# the declarations a source uses, so one made once saves that parsing in every
# source. GCC maps the whole file (over 100 MB) into every compile, and on a
# parallel build those page faults cost about what the parsing did, so a GCC
# build parses the headers as before. The fuzzing build instruments part of
# the targets with flags of their own, which a shared header cannot match,
# and parses the headers too; -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them
# off in any build.
#
# Four lists, each compiled once, in a target of its own, and reused by
# every target of its kind (REUSE_FROM), since a precompiled header is only
# read by a compile with the same flags:
#   engine  the library's layers, the programs' engines, the simulators'
#           library and the tests' support: standard and Boost headers;
#   window  every program's windows and the library's widgets: those and Qt's;
#   test    the test programs: the engine list and GoogleTest's, compiled
#           as an executable's sources are (-fPIE, not a library's -fPIC);
#   window_test  the window tests: the window list and GoogleTest's, compiled
#           as those tests are (Qt's -fPIC, QT_NO_EMIT: tests/CMakeLists.txt).
# Only headers from outside the project are listed: an edit of one of ours
# rebuilds the sources that include it and never a precompiled header. Since
# every source of such a build sees the whole list, a source that forgets one
# of its own includes still compiles with clang; the GCC build, which parses
# each source's own includes, catches it.
set(ZV_PCH_ENGINE_HEADERS
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <condition_variable>
  <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <exception> <filesystem> <fstream> <functional> <iterator> <limits> <map>
  <memory> <mutex> <numeric> <optional> <random> <set> <span> <string>
  <string_view> <system_error> <thread> <utility> <vector>
  <boost/function.hpp> <boost/intrusive_ptr.hpp> <boost/shared_ptr.hpp>
  <boost/thread/condition_variable.hpp> <boost/thread/lock_guard.hpp>
  <boost/thread/mutex.hpp> <boost/thread/recursive_mutex.hpp>
  <boost/thread/thread.hpp>)
set(ZV_PCH_WINDOW_HEADERS ${ZV_PCH_ENGINE_HEADERS}
  <QApplication> <QCheckBox> <QColor> <QComboBox> <QDialog> <QEvent> <QFont>
  <QFontMetrics> <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView>
  <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMetaObject> <QObject>
  <QPainter> <QPointer> <QProgressBar> <QPushButton> <QSignalBlocker>
  <QString> <QTableWidget> <QTextLayout> <QTimer> <QVBoxLayout> <QWidget>
  <QWizard>)
set(ZV_PCH_TEST_HEADERS ${ZV_PCH_ENGINE_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
set(ZV_PCH_WINDOW_TEST_HEADERS ${ZV_PCH_WINDOW_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

set(ZV_PCH OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT ZV_FUZZ AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(ZV_PCH ON)
  # Without its time stamps a precompiled header is the same file in every
  # clone, and the compiler cache hashes (and hits) the sources that read it.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  # The thread flag is one of those a precompiled header records; most
  # targets get it from pcsc-lite's flags, so every compile takes it.
  add_compile_options(-pthread)
endif()

# zv_precompiled_headers(<target> engine|window|test|window_test): <target> compiles with
# the precompiled header of that kind (nothing in a build without them). The
# first target of a kind makes it in a target of its own, zv_pch_<kind>, with
# the flags of its users and one empty source, so that a user waits for the
# header alone and never for another user.
function(zv_precompiled_headers target kind)
  if(NOT ZV_PCH)
    return()
  endif()
  set(owner zv_pch_${kind})
  if(NOT TARGET ${owner})
    add_library(${owner} OBJECT ${CMAKE_SOURCE_DIR}/cmake/zv_pch.cpp)
    target_link_libraries(${owner} PRIVATE Boost::thread Boost::date_time Boost::chrono)
    if(kind MATCHES "window")
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
    endif()
    if(kind STREQUAL "window")
      target_link_libraries(${owner} PRIVATE Qt6::Widgets)
      target_precompile_headers(${owner} PRIVATE ${ZV_PCH_WINDOW_HEADERS})
    elseif(kind STREQUAL "test")
      target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
      set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${owner} PRIVATE -fPIE)
      target_precompile_headers(${owner} PRIVATE ${ZV_PCH_TEST_HEADERS})
    elseif(kind STREQUAL "window_test")
      target_link_libraries(${owner} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
      target_compile_definitions(${owner} PRIVATE QT_NO_EMIT)
      target_precompile_headers(${owner} PRIVATE ${ZV_PCH_WINDOW_TEST_HEADERS})
    else()
      target_precompile_headers(${owner} PRIVATE ${ZV_PCH_ENGINE_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# The compiler's memory. A compile allocates a few hundred megabytes in
# small steps, and the kernel's page faults for them were a sixth of a
# build's processor time; glibc's allocator asked for huge pages faults once
# per two megabytes instead (6-9% of a first build's processor time saved,
# the objects unchanged). A glibc that does not know the setting ignores it.
set(ZV_COMPILE_ENV GLIBC_TUNABLES=glibc.malloc.hugetlb=1)

# The compiler cache. Its default refuses a source that reads a precompiled
# header: the cache cannot see a #define or __TIME__ inside the header, and
# only hits when told to take them as they are (the project uses neither
# across them). The launcher tells it so for this build alone, beside what the
# user's own ccache configuration already allows, so a fresh machine and CI
# hit as well as a configured one.
find_program(CCACHE_PROGRAM ccache)
set(ZV_CCACHE)
if(CCACHE_PROGRAM)
  set(ZV_CCACHE ${CCACHE_PROGRAM})
  if(ZV_PCH)
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
      OUTPUT_VARIABLE ccache_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" ccache_sloppiness "${ccache_sloppiness}")
    string(REPLACE "," ";" ccache_sloppiness "${ccache_sloppiness}")
    list(APPEND ccache_sloppiness pch_defines time_macros)
    list(REMOVE_ITEM ccache_sloppiness "")
    list(REMOVE_DUPLICATES ccache_sloppiness)
    string(REPLACE ";" "," ccache_sloppiness "${ccache_sloppiness}")
    list(APPEND ZV_COMPILE_ENV CCACHE_SLOPPINESS=${ccache_sloppiness})
  endif()
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER env ${ZV_COMPILE_ENV} ${ZV_CCACHE})
