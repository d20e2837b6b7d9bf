add_library(vornic_api_records STATIC ${CMAKE_CURRENT_LIST_DIR}/records.cpp)
target_link_libraries(vornic_api_records PUBLIC vornic_util)
