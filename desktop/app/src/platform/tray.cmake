pkg_check_modules(VORNIC_TRAY REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1)
add_library(vornic_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)
target_link_libraries(vornic_platform_tray PUBLIC vornic_util PRIVATE PkgConfig::VORNIC_TRAY vornic_diag_log
  vornic_platform_folders)
