# vornic-bench-live: the live tick's cost over a two-hour recording (tiny model, no network).
#   cmake --build build --target bench-live
add_executable(vornic-bench-live ${CMAKE_CURRENT_LIST_DIR}/bench_live.cpp)
target_link_libraries(vornic-bench-live PRIVATE vornic_pipeline_live vornic_api_client vornic_platform_secret_store
  vornic_audio_wav)
add_dependencies(vornic-bench-live vornic_test_model)
add_custom_target(bench-live
  COMMAND vornic-bench-live --model "${VORNIC_TEST_MODEL_PATH}"
  DEPENDS vornic-bench-live vornic_test_model
  USES_TERMINAL
  VERBATIM)
