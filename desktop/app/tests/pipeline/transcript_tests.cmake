vornic_add_test(pipeline_transcript_test LABEL pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transcript_test.cpp ${CMAKE_CURRENT_LIST_DIR}/roster_test.cpp
  LIBS vornic_pipeline_transcript)
