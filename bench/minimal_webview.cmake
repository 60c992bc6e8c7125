# The floor of bench/cold_start.sh: a plain WebKitGTK window showing a static page. Not a Google
# Benchmark program; the script times it from the outside.
if(QUILL_APP)
  pkg_check_modules(BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(minimal_webview ${CMAKE_CURRENT_LIST_DIR}/minimal_webview.c)
  target_link_libraries(minimal_webview PRIVATE PkgConfig::BENCH_WEBKIT quill_warnings)
endif()
