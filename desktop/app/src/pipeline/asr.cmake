add_library(vornic_pipeline_asr STATIC ${CMAKE_CURRENT_LIST_DIR}/asr.cpp)
target_link_libraries(vornic_pipeline_asr PUBLIC vornic_util PRIVATE vornic_audio_wav_file vornic::whisper vornic_diag_log)
