vornic_add_test(vornic_audio_capture_tests LABEL audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_helper_test.cpp
  LIBS vornic_audio_capture)

vornic_add_test(vornic_audio_wav_tests LABEL audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_test.cpp
  LIBS vornic_audio_wav)

# Real PulseAudio servers; the desktop's sinks are shared, so these tests take turns.
vornic_add_test(vornic_audio_pulse_tests LABEL audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_track_test.cpp
  LIBS vornic_audio_backend vornic_platform_process
  PROPERTIES RESOURCE_LOCK pulse_sinks TIMEOUT 120)
target_compile_definitions(vornic_audio_pulse_tests PRIVATE
  VORNIC_TEST_CAPTURE_BIN="${CMAKE_BINARY_DIR}/desktop/capture/vornic-capture")
