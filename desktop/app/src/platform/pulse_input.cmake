pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
add_library(vornic_platform_pulse_input STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_input.cpp)
target_link_libraries(vornic_platform_pulse_input PUBLIC vornic_util PRIVATE PkgConfig::PULSE)
