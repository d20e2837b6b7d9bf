pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
add_library(vornic_platform_secret_store STATIC ${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp)
target_link_libraries(vornic_platform_secret_store PUBLIC vornic_util PRIVATE PkgConfig::LIBSECRET)
