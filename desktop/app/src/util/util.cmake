add_library(vornic_util STATIC
  ${CMAKE_CURRENT_LIST_DIR}/error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uuid.cpp)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
target_include_directories(vornic_util PUBLIC ${VORNIC_APP_SRC})
target_link_libraries(vornic_util PUBLIC fmt::fmt nlohmann_json::nlohmann_json PRIVATE PkgConfig::UUID)
