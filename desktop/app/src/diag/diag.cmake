add_library(vornic_diag STATIC
  ${CMAKE_CURRENT_LIST_DIR}/identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
target_link_libraries(vornic_diag PUBLIC vornic_diag_log vornic_util vornic_platform_folders
  PRIVATE vornic_platform_os_info Threads::Threads)

# The adapter onto the server client, apart so that the client itself can log through vornic_diag_log.
add_library(vornic_diag_api INTERFACE)
target_link_libraries(vornic_diag_api INTERFACE vornic_diag vornic_api_client)
