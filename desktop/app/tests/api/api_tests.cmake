pkg_check_modules(GIO_FOR_TESTS REQUIRED IMPORTED_TARGET gio-2.0)
vornic_add_test(vornic_api_client_tests LABEL api
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp ${CMAKE_CURRENT_LIST_DIR}/signin_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/endpoints_test.cpp
  LIBS vornic_api_client vornic_diag_log vornic_test_fake_service
  PROPERTIES TIMEOUT 60)
vornic_add_test(vornic_platform_http_tests LABEL api
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
  LIBS vornic_platform_http vornic_test_fake_service
  PROPERTIES TIMEOUT 60)
vornic_add_test(vornic_platform_secret_store_tests LABEL api
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyring_test.cpp
  LIBS vornic_platform_secret_store vornic_util PkgConfig::GIO_FOR_TESTS)
