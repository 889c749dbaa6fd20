// The user's folders as the freedesktop rules name them: the home folder, the XDG base folders
// (settings, data, state, cache) and the XDG user folders (Downloads), and making a folder with
// its missing parents. No state: every call reads the environment and files afresh.
#pragma once

#include <string>

namespace desktop {

// The home folder: $HOME when absolute, else the account's; empty when neither.
std::string HomeFolder();

enum class BaseFolder { Config, Data, State, Cache };
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME when it holds an absolute
// path, else ~/.config, ~/.local/share, ~/.local/state or ~/.cache; empty without a home.
std::string XdgBaseFolder(BaseFolder which);

// The user's Downloads folder: XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..."
// or an absolute path), else ~/Downloads; empty without a home.
std::string DownloadsFolder();

// Creates `folder` and its missing parents with `mode` (0700 by default, as the XDG folders want):
// 0 when it exists as a folder after, else the errno of what failed.
int MakeFolders(const std::string& folder, unsigned mode = 0700);

}  // namespace desktop
