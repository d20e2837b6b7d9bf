pkg_check_modules(VORNIC_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
add_library(vornic_pipeline_transcript STATIC ${CMAKE_CURRENT_LIST_DIR}/transcript.cpp ${CMAKE_CURRENT_LIST_DIR}/roster.cpp)
target_link_libraries(vornic_pipeline_transcript PUBLIC vornic_pipeline_asr vornic_api_records vornic_util
                      PRIVATE vornic_pipeline_recording PkgConfig::VORNIC_ICU)
