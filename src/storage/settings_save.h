// Inside storage: the one way a changed settings profile is saved, so every failed write of the
// file is told to the write-failure reporter with its cause.
#pragma once

namespace profile {
class Profile;
}

// Saves `p` when its bytes changed; false, with the failure reported, when it could not be
// written.
bool SaveSettingsProfile(const profile::Profile& p);
