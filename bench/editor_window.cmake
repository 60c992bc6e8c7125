# The window driven by bench/editor_burst.sh and bench/list_paint.sh. Not a Google Benchmark
# program; the scripts time the page from the outside. It takes the preview's Markdown step and
# the stylesheet straight from src/screens rather than linking the whole screens library.
if(QUILL_APP)
  pkg_check_modules(BENCH_MD4C REQUIRED IMPORTED_TARGET md4c-html)
  add_executable(editor_window ${CMAKE_CURRENT_LIST_DIR}/editor_window.cpp
    ${PROJECT_SOURCE_DIR}/src/screens/markdown.cpp)
  quill_embed_text(editor_window stylesheet_css ${PROJECT_SOURCE_DIR}/src/screens/style.css)
  target_link_libraries(editor_window PRIVATE quilltide_ui_host quilltide_state
    PkgConfig::BENCH_MD4C quill_warnings)
endif()
