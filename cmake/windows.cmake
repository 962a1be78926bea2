# The Windows target: libraries from the cross-built prefix (scripts/windows_deps.sh), the
# program as a GUI-subsystem executable with its icon and version resource, linked statically so
# it needs no DLL beside it.
set(VESK_WIN_DEPS "${CMAKE_BINARY_DIR}/deps/root" CACHE PATH "cross-built libraries for Windows")
if(NOT EXISTS "${VESK_WIN_DEPS}/include/httplib.h")
  message(FATAL_ERROR "no Windows libraries in ${VESK_WIN_DEPS}: run scripts/windows_deps.sh first")
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Windows 10 API level; UTF-16 Win32 calls; windows.h without min/max macros.
# localtime_r and gmtime_r from the runtime's own POSIX twins.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  NOMINMAX SODIUM_STATIC ZIP_STATIC _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Sources whose whole body is POSIX: their Windows twins in src/platform/win32/ take their place.
set(VESK_WINDOWS_REPLACED
  core/file_util.cpp
  core/multi_http_get.cpp
  launcher/base_dir.cpp
  launcher/state_file_lock.cpp
  platform/cdp/pipe_transport.cpp
  update/download_swap.cpp)
list(TRANSFORM VESK_WINDOWS_REPLACED PREPEND "${CMAKE_SOURCE_DIR}/src/")
# One static program: the C++ runtime and winpthreads go inside, nothing to ship beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# cpp-httplib's implementation compiles once (split form); plain HTTP on loopback and gzip.
add_library(vesk_httplib STATIC "${VESK_WIN_DEPS}/src/httplib.cc")
target_include_directories(vesk_httplib SYSTEM PUBLIC "${VESK_WIN_DEPS}/include")
target_compile_definitions(vesk_httplib PUBLIC CPPHTTPLIB_ZLIB_SUPPORT)
target_compile_options(vesk_httplib PRIVATE -w)
target_link_libraries(vesk_httplib PUBLIC z ws2_32 crypt32 Threads::Threads)

add_library(vesk_win_deps INTERFACE)
target_include_directories(vesk_win_deps SYSTEM INTERFACE "${VESK_WIN_DEPS}/include")
target_link_libraries(vesk_win_deps INTERFACE vesk_httplib
  "${VESK_WIN_DEPS}/lib/libzip.a" "${VESK_WIN_DEPS}/lib/libsodium.a"
  "${VESK_WIN_DEPS}/lib/libsqlite3.a" z bcrypt advapi32 crypt32
  shell32 ole32 ws2_32 userenv winhttp
  Threads::Threads)

add_library(GTest::gtest STATIC IMPORTED)
set_target_properties(GTest::gtest PROPERTIES IMPORTED_LOCATION "${VESK_WIN_DEPS}/lib/libgtest.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VESK_WIN_DEPS}/include")
add_library(GTest::gtest_main STATIC IMPORTED)
set_target_properties(GTest::gtest_main PROPERTIES
  IMPORTED_LOCATION "${VESK_WIN_DEPS}/lib/libgtest_main.a")
add_library(GTest::gmock STATIC IMPORTED)
set_target_properties(GTest::gmock PROPERTIES IMPORTED_LOCATION "${VESK_WIN_DEPS}/lib/libgmock.a")

# The icon (from the interface's own picture) and the version resource.
set(VESK_WIN_GEN "${CMAKE_BINARY_DIR}/gen-windows")
add_custom_command(
  OUTPUT "${VESK_WIN_GEN}/vesk.ico"
  COMMAND node "${CMAKE_SOURCE_DIR}/scripts/windows_icon.mjs" "${CMAKE_SOURCE_DIR}/assets/ui/icon.png"
          "${VESK_WIN_GEN}/vesk.ico"
  DEPENDS "${CMAKE_SOURCE_DIR}/assets/ui/icon.png" "${CMAKE_SOURCE_DIR}/scripts/windows_icon.mjs"
  COMMENT "Making the program icon")
configure_file("${CMAKE_SOURCE_DIR}/src/platform/win32/vesk.rc.in" "${VESK_WIN_GEN}/vesk.rc" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/src/platform/win32/vesk.manifest" "${VESK_WIN_GEN}/vesk.manifest"
  COPYONLY)
set_source_files_properties("${VESK_WIN_GEN}/vesk.rc" PROPERTIES
  OBJECT_DEPENDS "${VESK_WIN_GEN}/vesk.ico;${VESK_WIN_GEN}/vesk.manifest")

# The launcher/worker program: GUI subsystem (no console window for it or for its workers).
function(vesk_windows_program target)
  target_sources(${target} PRIVATE "${VESK_WIN_GEN}/vesk.rc")
  target_link_options(${target} PRIVATE -mwindows)
endfunction()

# Test programs stay console programs, so Wine shows what they print.
function(vesk_windows_test_program target)
  target_link_options(${target} PRIVATE -mconsole)
endfunction()

# The test files and helper programs that run on Windows so far; the rest wait for their twins.
set(VESK_WINDOWS_TEST_FILES
  core/job_catalog_test.cpp
  core/task_pool_test.cpp
  launcher/account_test.cpp
  launcher/worker_records_test.cpp
  launcher/stats_history_test.cpp
  platform/web_site_test.cpp
  platform/cdp/pipe_transport_test.cpp
  platform/secret_box_test.cpp
  update/version_test.cpp
  worker/run_modes_test.cpp
  worker/worker_log_test.cpp
  worker/worker_actions_test.cpp
  worker/stuck_watch_test.cpp
  worker/step_report_test.cpp
  worker/page_bindings_test.cpp
  launcher/api_test.cpp
  launcher/api_stats_test.cpp
  launcher/supervisor_test.cpp
  batch/batch_manager_test.cpp
  core/file_util_test.cpp
  platform/https_client_test.cpp
  platform/instance_lock_test.cpp
  update/download_swap_test.cpp
  update/api_update_test.cpp
  update/signature_test.cpp
  launcher/notifier_test.cpp
  launcher/notify_api_test.cpp
  launcher/schedule_test.cpp
  launcher/schedule_ticker_test.cpp
  launcher/schedule_api_test.cpp
  worker/live_view_test.cpp)
set(VESK_WINDOWS_TOOL_FILES
  stand_in_browser.cpp
  stand_in_worker.cpp
  fake_launcher.cpp
  dying_launcher.cpp
  record_args.cpp)

function(vesk_windows_filter_tests tests_var tools_var)
  set(kept "")
  foreach(f ${VESK_WINDOWS_TEST_FILES})
    list(APPEND kept "${CMAKE_SOURCE_DIR}/tests/cpp/${f}")
  endforeach()
  set(tools "")
  foreach(f ${VESK_WINDOWS_TOOL_FILES})
    list(APPEND tools "${CMAKE_SOURCE_DIR}/tests/cpp/tools/${f}")
  endforeach()
  set(${tests_var} "${kept}" PARENT_SCOPE)
  set(${tools_var} "${tools}" PARENT_SCOPE)
endfunction()
