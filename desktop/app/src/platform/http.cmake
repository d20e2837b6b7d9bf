pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(vornic_platform_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http.cpp)
target_link_libraries(vornic_platform_http PUBLIC vornic_util PRIVATE PkgConfig::CURL)
