quill_bench(markdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/markdown.cpp LIBS quilltide_screens)
