#pragma once
// Installing a verified update archive (a gzip tar of the application folder) in place of the
// running application folder: unpacked into the installer's staging folder, checked, then swapped
// in by the installer. Blocking file work: call from a worker thread, one install at a time per
// application folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/installer.hpp"

namespace vorena::updater {

using InstallPlace = platform::InstallLocation;

// The previous version's folder kept by the swap until the next start: "<folder>.old".
std::filesystem::path previousFolder(const InstallPlace& place);

// The largest update archive taken, downloaded or handed to the swap helper.
inline constexpr std::uint64_t kMaxArchiveBytes = 200ull * 1024 * 1024;
// What an archive may unpack to, far above a release folder (a program of some 50 MB, its swap
// helper and a few files): past either, a small archive could fill the disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxUnpackedEntries = 10000;

// Unpacks into `into` (an existing empty folder). Refuses, before writing it, any entry whose
// path is absolute or has a ".." part, any link that points outside `into`, anything but files,
// folders and links, the entry past kMaxUnpackedEntries and the bytes past kMaxUnpackedBytes;
// then refuses any link that leads outside once followed through the others. Modes are 0755 for
// folders and for files with any execute bit, 0644 for other files, whatever the archive says.
// On failure `into` may hold a part of the archive.
Status unpackArchive(std::string_view archive, const std::filesystem::path& into);

// The new application folder in what unpackArchive() wrote to `unpacked`: `unpacked` itself when
// the archive held the folder's content, `unpacked / folderName` when it held the folder. Each of
// `programs` must be there as an executable regular file, not a link.
Result<std::filesystem::path> unpackedFolder(const std::filesystem::path& unpacked, const std::string& folderName,
                                             const std::vector<std::string>& programs);

// How an install of a sound update ended.
enum class Installed {
  Done,
  Declined,  // the administrator's consent was not given: nothing changed, the update is offered again later
};

// Unpacks `archive`, whose `signature` (Base64 of its Minisign signature file, as the release
// carries it) has verified, checks that the new folder holds the executable, and has `installer`
// swap it in; the current folder becomes previousFolder(). A folder this user may not replace is
// first elevated, and the elevated swap verifies the signature again; a consent not given is
// Declined, any other refusal is the answer. Any failure or refusal leaves the application folder
// as it was.
Result<Installed> installArchive(std::string_view archive, const std::string& signature, const InstallPlace& place,
                                 platform::Installer& installer);

// What a swap left behind; called at start, when the previous version no longer runs.
void removePreviousFolder(const InstallPlace& place);

}  // namespace vorena::updater
