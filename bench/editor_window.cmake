# The window driven by bench/list_paint.sh. Not a Google Benchmark program; the script times the
# page from the outside. It takes the stylesheet straight from src/screens rather than linking the
# whole screens library.
if(QUILL_APP)
  add_executable(editor_window ${CMAKE_CURRENT_LIST_DIR}/editor_window.cpp)
  quill_embed_text(editor_window stylesheet_css ${PROJECT_SOURCE_DIR}/src/screens/style.css)
  target_link_libraries(editor_window PRIVATE quilltide_ui_host quill_warnings)
endif()
