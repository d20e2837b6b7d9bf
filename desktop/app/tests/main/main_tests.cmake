vornic_add_test(main_state_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp ${CMAKE_CURRENT_LIST_DIR}/app_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  LIBS vornic_main_state vornic_platform_folders vornic_models)

vornic_add_test(main_assets_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets_test.cpp
  LIBS vornic_main_assets)
target_compile_definitions(main_assets_test PRIVATE VORNIC_UI_DIR="${CMAKE_SOURCE_DIR}/desktop/ui")

vornic_add_test(main_commands_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
  LIBS vornic_main_commands vornic_main_state)

# Not a test: runs the shell by hand or under Xvfb (tray, window, this module's commands).
add_executable(vornic_shell_driver ${CMAKE_CURRENT_LIST_DIR}/shell_driver.cpp)
target_link_libraries(vornic_shell_driver PRIVATE vornic_main_shell vornic_main_commands vornic_main_state vornic_diag_log)
