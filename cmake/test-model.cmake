# The tiny random-weight whisper.cpp model written at build time by tools/gen_whisper_model (target
# vornic_test_model). Set here, before desktop/app, so its tests can take the path as a compile definition:
#   target_compile_definitions(t PRIVATE VORNIC_TEST_MODEL_PATH="${VORNIC_TEST_MODEL_PATH}")
#   add_dependencies(t vornic_test_model)
set(VORNIC_TEST_MODEL_PATH "${CMAKE_BINARY_DIR}/test-models/ggml-tiny-random.bin"
    CACHE INTERNAL "Tiny random whisper.cpp model for tests")
