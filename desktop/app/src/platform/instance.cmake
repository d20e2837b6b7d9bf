pkg_check_modules(VORNIC_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(vornic_platform_instance STATIC ${CMAKE_CURRENT_LIST_DIR}/instance.cpp)
target_link_libraries(vornic_platform_instance PUBLIC vornic_util PRIVATE PkgConfig::VORNIC_GIO)
