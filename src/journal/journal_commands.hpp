#pragma once
// Registers the module "journal": the till's signing key, the check of the journal and its
// archive.
//   journal.sign {text} → {signature, publicKey, fingerprint}
//   journal.public_key {} → {publicKey, fingerprint} (the key is made on first use)
//   journal.verify {companyId, deviceCode, full} → {ok: true, checked, lastSeq} or
//     {ok: false, seq (null when no record is named), message}; a check that holds moves the
//     chain's checkpoint to its last record; one that fails is logged.
//   journal.export_archive {companyId, deviceCode, from, to} (ms, at most 366 days) → save
//     dialog → {saved: true, path, records, firstSeq, lastSeq} or {saved: false}; once the
//     file is written (0600), an archive_exported record is appended.
// Every command runs on a worker of the blocking pool: the keychain, the database and the
// dialog's answer are waited for there, never on the window's thread. Register before the
// router's first call, on one thread; every service must outlive the router.
#include <memory>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "platform/keychain.hpp"
#include "platform/save_dialog.hpp"
#include "plugins/sql/sql_plugin.hpp"

namespace vorena::journal {

struct JournalServices {
  plugins::SqlPlugin& sql;  // the application's database, kDatabaseAddress
  platform::Keychain& keychain;
  platform::SaveDialog& saveDialog;
  std::shared_ptr<spdlog::logger> log;  // may be null
};

void registerJournalCommands(bridge::Router& router, JournalServices services);

}  // namespace vorena::journal
