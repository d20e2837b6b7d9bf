add_library(vornic_platform_process STATIC ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_link_libraries(vornic_platform_process PUBLIC vornic_util Threads::Threads)
