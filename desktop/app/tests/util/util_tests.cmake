vornic_add_test(util_test LABEL util
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_time_test.cpp
  LIBS vornic_util)
