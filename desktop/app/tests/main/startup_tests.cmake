vornic_add_test(main_loops_test LABEL main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/launch_at_login_test.cpp
  LIBS vornic_main_loops vornic_diag_log)
