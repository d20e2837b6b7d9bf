vornic_add_test(pipeline_asr_test LABEL pipeline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/asr_detector_test.cpp ${CMAKE_CURRENT_LIST_DIR}/asr_wav_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/asr_engine_test.cpp
  LIBS vornic_pipeline_asr vornic_platform_process
  # whisper.cpp's worker threads spin while they wait: two models decoding at once slow each other badly.
  PROPERTIES RESOURCE_LOCK whisper)
target_compile_definitions(pipeline_asr_test PRIVATE VORNIC_TEST_MODEL_PATH="${VORNIC_TEST_MODEL_PATH}")
add_dependencies(pipeline_asr_test vornic_test_model)
