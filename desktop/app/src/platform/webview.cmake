pkg_check_modules(VORNIC_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_library(vornic_platform_webview STATIC
  ${CMAKE_CURRENT_LIST_DIR}/webview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_call.cpp)
target_link_libraries(vornic_platform_webview PUBLIC vornic_util PRIVATE PkgConfig::VORNIC_WEBKIT vornic_diag_log)
