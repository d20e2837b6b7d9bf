vornic_add_test(platform_webview_test LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview_window_test.cpp
  LIBS vornic_main_shell vornic_main_commands vornic_main_state
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)
