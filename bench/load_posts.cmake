quill_bench(load_posts SOURCES ${CMAKE_CURRENT_LIST_DIR}/load_posts.cpp LIBS quilltide_state quilltide_startup)
