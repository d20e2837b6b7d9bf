add_library(vornic_api_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meetings.cpp)
target_link_libraries(vornic_api_client PUBLIC vornic_api_records vornic_platform_http vornic_platform_secret_store
  vornic_util PRIVATE vornic_diag_log)
