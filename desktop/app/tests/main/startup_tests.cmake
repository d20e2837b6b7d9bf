vornic_add_test(main_loops_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/launch_at_login_test.cpp
  LIBS vornic_main_loops vornic_diag_log)

# The real executable under the test desktop; it owns the application's bus name and the tray watcher name.
vornic_add_test(main_desktop_app_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_app_test.cpp
  LIBS vornic_test_status_notifier_host vornic_test_x11_windows vornic_test_fake_service vornic_platform_autostart
       vornic_platform_process vornic_platform_secret_store
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
target_compile_definitions(main_desktop_app_test PRIVATE VORNIC_DESKTOP_EXE="$<TARGET_FILE:vornic-desktop>"
  VORNIC_TEST_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(main_desktop_app_test vornic-desktop)
