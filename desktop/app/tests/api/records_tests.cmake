vornic_add_test(api_records_test LABEL api SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp LIBS vornic_api_records)
