vornic_add_test(platform_process_folders_test LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_folders_test.cpp
  LIBS vornic_platform_process vornic_platform_folders)
