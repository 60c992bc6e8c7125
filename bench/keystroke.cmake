quill_bench(keystroke SOURCES ${CMAKE_CURRENT_LIST_DIR}/keystroke.cpp LIBS quilltide_screens)
