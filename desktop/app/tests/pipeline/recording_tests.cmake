vornic_add_test(pipeline_recording_test LABEL pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_test.cpp
  LIBS vornic_pipeline_recording)
