add_library(vornic_platform_folders STATIC ${CMAKE_CURRENT_LIST_DIR}/folders.cpp)
target_link_libraries(vornic_platform_folders PUBLIC vornic_util)
