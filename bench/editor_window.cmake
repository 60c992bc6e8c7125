# The window driven by bench/list_paint.sh. Not a Google Benchmark program; the script times the
# page from the outside. It mounts the app's own post list, so it links the screens library (which
# brings the stylesheet).
if(QUILL_APP)
  add_executable(editor_window ${CMAKE_CURRENT_LIST_DIR}/editor_window.cpp)
  target_link_libraries(editor_window PRIVATE quilltide_screens quilltide_ui_host quill_warnings)
endif()
