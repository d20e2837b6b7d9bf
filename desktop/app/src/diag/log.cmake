add_library(vornic_diag_log STATIC ${CMAKE_CURRENT_LIST_DIR}/log.cpp)
target_link_libraries(vornic_diag_log PUBLIC vornic_util)
