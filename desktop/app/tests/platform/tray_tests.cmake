pkg_check_modules(VORNIC_TRAY_TEST REQUIRED IMPORTED_TARGET gtk+-3.0 gio-2.0)
vornic_add_test(platform_tray_test LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_host_test.cpp
  LIBS vornic_main_shell vornic_platform_tray PkgConfig::VORNIC_TRAY_TEST
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
