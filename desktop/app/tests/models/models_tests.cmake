vornic_add_test(vornic_models_tests LABEL models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_test.cpp
  LIBS vornic_models vornic_platform_sha256 vornic_diag_log vornic_test_fake_service)
