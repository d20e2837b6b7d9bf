add_library(vornic_audio_capture STATIC ${CMAKE_CURRENT_LIST_DIR}/capture_helper.cpp)
target_link_libraries(vornic_audio_capture PUBLIC vornic_util vornic_platform_process vornic_diag)
# Debug builds may run the capture program straight from the build tree.
target_compile_definitions(vornic_audio_capture PRIVATE
  VORNIC_CAPTURE_DEV_BIN="${CMAKE_BINARY_DIR}/desktop/capture/vornic-capture")

# The track file alone, so readers of tracks need no audio system.
add_library(vornic_audio_wav_file STATIC ${CMAKE_CURRENT_LIST_DIR}/wav_file.cpp)
target_link_libraries(vornic_audio_wav_file PUBLIC vornic_util)

add_library(vornic_audio_wav STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_track.cpp)
target_link_libraries(vornic_audio_wav PUBLIC vornic_audio_wav_file vornic_util vornic_platform_pulse_input
  vornic_diag_log Threads::Threads)

add_library(vornic_audio_backend STATIC ${CMAKE_CURRENT_LIST_DIR}/backend.cpp)
target_link_libraries(vornic_audio_backend PUBLIC vornic_audio_wav vornic_audio_capture vornic_util)
