#pragma once
// Installing a verified update archive (a gzip tar of the application folder) in place of the
// running application folder: unpacked into the installer's staging folder, checked, then swapped
// in by the installer. Blocking file work: call from a worker thread, one install at a time per
// application folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/installer.hpp"

namespace vorena::updater {

using InstallPlace = platform::InstallLocation;

// The previous version's folder kept by the swap until the next start: "<folder>.old".
std::filesystem::path previousFolder(const InstallPlace& place);

// Unpacks into `into` (an existing empty folder). Refuses, before writing it, any entry whose
// path is absolute or has a ".." part, any link that points outside `into`, and anything but
// files, folders and links; then refuses any link that leads outside once followed through the
// others. Modes are 0755 for folders and for files with any execute bit, 0644 for other files,
// whatever the archive says. On failure `into` may hold a part of the archive.
Status unpackArchive(std::string_view archive, const std::filesystem::path& into);

// How an install of a sound update ended.
enum class Installed {
  Done,
  Declined,  // the administrator's consent was not given: nothing changed, the update is offered again later
};

// Unpacks, checks that the new folder holds the executable, and has `installer` swap it in; the
// current folder becomes previousFolder(). A folder this user may not replace is first elevated;
// a consent not given is Declined, any other refusal is the answer. Any failure or refusal leaves
// the application folder as it was.
Result<Installed> installArchive(std::string_view archive, const InstallPlace& place, platform::Installer& installer);

// Lowercase hex of the SHA-256 of `bytes`: the digest an elevated swap checks the archive against.
std::string sha256Hex(std::string_view bytes);

// What a swap left behind; called at start, when the previous version no longer runs.
void removePreviousFolder(const InstallPlace& place);

}  // namespace vorena::updater
