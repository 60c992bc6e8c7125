quill_bench(list_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_render.cpp LIBS quilltide_screens quilltide_ui_testing)
