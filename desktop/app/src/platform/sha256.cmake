find_package(OpenSSL REQUIRED)
add_library(vornic_platform_sha256 STATIC ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp)
target_include_directories(vornic_platform_sha256 PUBLIC ${VORNIC_APP_SRC})
target_link_libraries(vornic_platform_sha256 PRIVATE OpenSSL::Crypto)
