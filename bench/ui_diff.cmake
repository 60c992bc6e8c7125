quill_bench(ui_diff SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_diff.cpp LIBS quilltide_ui)
