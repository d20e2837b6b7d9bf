pkg_check_modules(VORNIC_AUTOSTART_TEST REQUIRED IMPORTED_TARGET gio-unix-2.0)
vornic_add_test(platform_autostart_test LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cpp
  LIBS vornic_platform_autostart PkgConfig::VORNIC_AUTOSTART_TEST)
