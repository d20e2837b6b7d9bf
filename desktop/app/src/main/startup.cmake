# The background loops, the model download threads and launch at login: logic over AppState and small
# interfaces, tested without a desktop.
add_library(vornic_main_loops STATIC
  ${CMAKE_CURRENT_LIST_DIR}/detached.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch_at_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_download.cpp)
target_link_libraries(vornic_main_loops PUBLIC vornic_main_state vornic_main_commands vornic_models
  vornic_platform_autostart vornic_platform_webview
  PRIVATE vornic_diag_log)

# Start-up, the run-event and tray handlers, and the program itself.
add_library(vornic_main_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(vornic_main_startup PUBLIC vornic_main_loops vornic_main_shell
  PRIVATE vornic_platform_instance vornic_audio_backend vornic_api_client vornic_diag vornic_diag_api
  vornic_pipeline_recording vornic_diag_log)

add_executable(vornic-desktop ${CMAKE_CURRENT_LIST_DIR}/vornic_desktop.cpp)
target_link_libraries(vornic-desktop PRIVATE vornic_main_startup)
set_target_properties(vornic-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/desktop/app)
# The capture program lives beside the executable, where the recorder looks for it.
add_custom_command(TARGET vornic-desktop POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vornic-capture>
          $<TARGET_FILE_DIR:vornic-desktop>/vornic-capture
  VERBATIM)
add_dependencies(vornic-desktop vornic-capture)
