vornic_add_test(pipeline_process_test LABEL pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
  LIBS vornic_pipeline_process vornic_pipeline_live vornic_pipeline_asr vornic_platform_process vornic_diag_log
       vornic_test_fake_service
  # whisper.cpp's worker threads spin while they wait: two models decoding at once slow each other badly.
  PROPERTIES RESOURCE_LOCK whisper)
target_compile_definitions(pipeline_process_test PRIVATE VORNIC_TEST_MODEL_PATH="${VORNIC_TEST_MODEL_PATH}")
add_dependencies(pipeline_process_test vornic_test_model)
