vornic_add_test(vornic_diag_tests LABEL diag
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp ${CMAKE_CURRENT_LIST_DIR}/diag_test.cpp
  LIBS vornic_diag vornic_platform_os_info)

vornic_add_test(vornic_diag_upload_tests LABEL diag
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_test.cpp
  LIBS vornic_diag_api vornic_test_fake_service)
