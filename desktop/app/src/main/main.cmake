# The page's files: every file of desktop/ui, Brotli-compressed into a generated source at build time.
set(VORNIC_UI_DIR ${CMAKE_SOURCE_DIR}/desktop/ui)
file(GLOB_RECURSE VORNIC_UI_FILES CONFIGURE_DEPENDS ${VORNIC_UI_DIR}/*)
list(SORT VORNIC_UI_FILES)
pkg_check_modules(VORNIC_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
add_executable(vornic_embed_assets ${VORNIC_APP_SRC}/../tools/embed_assets.cpp)
target_link_libraries(vornic_embed_assets PRIVATE PkgConfig::VORNIC_BROTLI)
set(VORNIC_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/assets_table.cpp)
add_custom_command(OUTPUT ${VORNIC_ASSETS_CPP}
  COMMAND vornic_embed_assets ${VORNIC_ASSETS_CPP} ${VORNIC_UI_DIR} ${VORNIC_UI_FILES}
  DEPENDS vornic_embed_assets ${VORNIC_UI_FILES}
  COMMENT "Embedding the page's files"
  VERBATIM)
add_library(vornic_main_assets STATIC ${CMAKE_CURRENT_LIST_DIR}/assets.cpp ${VORNIC_ASSETS_CPP})
target_link_libraries(vornic_main_assets PUBLIC vornic_util PRIVATE PkgConfig::VORNIC_BROTLI)

# Identity, settings and the application state.
add_library(vornic_main_state STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp)
target_link_libraries(vornic_main_state PUBLIC vornic_util vornic_pipeline_recording vornic_platform_keep_awake
  PRIVATE vornic_platform_folders vornic_models)

# The IPC command layer and this module's commands.
add_library(vornic_main_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/core_commands.cpp)
target_link_libraries(vornic_main_commands PUBLIC vornic_main_state vornic_platform_webview
  PRIVATE vornic_api_client vornic_models vornic_diag_log)

# The window, its packaged set-up and the tray menu.
add_library(vornic_main_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp)
target_link_libraries(vornic_main_shell PUBLIC vornic_main_commands vornic_platform_webview vornic_platform_tray
  PRIVATE vornic_main_assets vornic_platform_folders)
