// The user's folders on Linux (XDG base directories and user-dirs.dirs).
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vornic_desktop::folders {

namespace stdfs = std::filesystem;

// The home folder: $HOME, else the password database; empty when neither knows it.
stdfs::path home();
// Application data: $XDG_DATA_HOME/vornic, else ~/.local/share/vornic. Without a home folder a private
// per-user folder in the temporary folder ("/tmp/vornic-<uid>") takes its place — never a shared one.
stdfs::path data_dir();
// Logs: $XDG_STATE_HOME/vornic, else ~/.local/state/vornic (same fallback as data_dir).
stdfs::path log_dir();
// $XDG_CONFIG_HOME, else ~/.config.
stdfs::path config_home();
// Downloads and Desktop from user-dirs.dirs, else ~/Downloads and ~/Desktop; empty when the folder is absent.
stdfs::path downloads_dir();
stdfs::path desktop_dir();

// Creates the folder (and parents) readable only by the user, and narrows an existing folder of ours to
// 0700: it holds meeting audio and transcripts that other local users must not read.
Status ensure_private_dir(const stdfs::path& dir);

}  // namespace vornic_desktop::folders
