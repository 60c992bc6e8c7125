quill_bench(open_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/open_project.cpp LIBS quilltide_state quilltide_startup)
