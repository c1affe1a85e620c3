/*
 * Binds the router's journal commands to the signing key, the chain verifier and the archive
 * writer. The handlers share one Module, which lives as long as the last of them. Verification and
 * export each read through their own read-only connection and close it before anything is written
 * through the SQL plugin. A chain that does not hold is an ordinary answer with ok false, while a
 * check that could not be carried out is a failure. Export keeps a fixed order: read, sign, ask
 * for a path, write the file, then append the record of the export.
 */
#include "journal/journal_commands.hpp"

#include <chrono>
#include <ctime>

#include "exports/export_commands.hpp"
#include "journal/append_statement.hpp"
#include "journal/archive.hpp"
#include "journal/journal_verifier.hpp"
#include "journal/till_key.hpp"
#include "platform/private_files.hpp"

namespace vorena::journal {

using bridge::Json;
using bridge::Outcome;

namespace {

// `services` must stay declared before `key`: members are initialised in declaration order, and
// `key` is built from services.keychain.
struct Module {
  explicit Module(JournalServices s) : services(std::move(s)), key(services.keychain) {}
  JournalServices services;
  TillKey key;
};

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The database's file, loaded and migrated, opened read-only for this call alone.
struct ReadOnlyDatabase {
  sqlite3* db = nullptr;
  ~ReadOnlyDatabase() { sqlite3_close_v2(db); }
};

// Sets out.db only on success. After a failure it stays null, which sqlite3_close_v2 accepts, so
// the caller's destructor needs no special case.
Status openDatabase(plugins::SqlPlugin& sql, ReadOnlyDatabase& out) {
  if (auto loaded = sql.load(plugins::kDatabaseAddress); !loaded) return loaded.failure();
  auto file = sql.fileOf(plugins::kDatabaseAddress);
  if (!file) return file.failure();
  auto db = openReadOnly(file.value().string());
  if (!db) return db.failure();
  out.db = db.value();
  return okStatus();
}

ChainId chainOf(const Json& args) { return {args.at("companyId").get<std::string>(), args.at("deviceCode").get<std::string>()}; }

Outcome verify(Module& m, const Json& args) {
  const ChainId chain = chainOf(args);
  ChainVerdict verdict;
  {
    // The inner scope closes the read-only connection before the checkpoint is written.
    ReadOnlyDatabase database;
    if (Status opened = openDatabase(m.services.sql, database); !opened) return opened.failure();
    auto checked = verifyChain(database.db, chain, args.at("full").get<bool>());
    if (!checked) return checked.failure();
    verdict = std::move(checked.value());
  }
  if (!verdict.ok) {
    if (m.services.log)
      m.services.log->warn("journal {}/{}: {}", chain.companyId, chain.deviceCode, verdict.message);
    return Json{{"ok", false}, {"seq", verdict.seq ? Json(*verdict.seq) : Json(nullptr)}, {"message", verdict.message}};
  }
  // An empty chain has lastSeq 0 and so no record a checkpoint could name.
  if (verdict.lastSeq > 0) {
    // The table holds one row per company and till, and seq and hash are replaced together, so the
    // row never pairs one record's number with another's hash.
    auto moved = m.services.sql.execute(
        plugins::kDatabaseAddress,
        "INSERT INTO fiscal_journal_checkpoints (company_id, device_code, seq, hash) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (company_id, device_code) DO UPDATE SET seq = excluded.seq, hash = excluded.hash",
        Json::array({chain.companyId, chain.deviceCode, verdict.lastSeq, verdict.lastHash}));
    // The check held all the same: the next one reads a little more.
    if (!moved && m.services.log)
      m.services.log->warn("journal {}/{}: point de contrôle non enregistré: {}", chain.companyId, chain.deviceCode, moved.error());
  }
  // `checked` counts this run's records only: from a checkpoint at 40 in a chain ending at 43, it
  // is 3 while lastSeq is 43.
  return Json{{"ok", true}, {"checked", verdict.checked}, {"lastSeq", verdict.lastSeq}};
}

// The day is the one in the machine's time zone. The buffer also holds the six-digit years that
// the widest accepted bounds lead to.
std::string localDate(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

// A file name made of the till's code and the period's days; anything but letters, digits,
// '-' and '_' in the code becomes '_'.
std::string suggestedName(const ChainId& chain, std::int64_t from, std::int64_t to) {
  // The cut and the replacement work on bytes. A cut inside a UTF-8 character leaves no broken
  // text, since each byte outside the accepted set becomes '_': "é" gives "__".
  std::string code = chain.deviceCode.substr(0, 64);
  for (char& c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) c = '_';
  // The name treats `to` as the first moment after the period: 1 March 00:00 to 1 April 00:00
  // gives 03-01 and 03-31, not 04-01.
  return "journal-" + code + "-" + localDate(from) + "-" + localDate(to - 1) + ".jsonl";
}

Outcome exportArchive(Module& m, const Json& args) {
  const ChainId chain = chainOf(args);
  const std::int64_t from = args.at("from").get<std::int64_t>(), to = args.at("to").get<std::int64_t>();
  // A bad period is refused before the keychain, the database or the dialog is involved.
  if (auto problem = archivePeriodProblem(from, to)) return *problem;
  auto key = m.key.publicKey();
  if (!key) return key.failure();
  std::optional<ArchiveLines> lines;
  {
    // The connection is closed before the save dialog, so it does not stay open while the user
    // decides.
    ReadOnlyDatabase database;
    if (Status opened = openDatabase(m.services.sql, database); !opened) return opened.failure();
    auto read = archiveLines(database.db, chain, from, to, key.value(), nowMs());
    if (!read) return read.failure();
    lines = std::move(read.value());
  }
  if (!lines) return Error{ErrorCode::NotFound, "Le journal des ventes n'a aucun enregistrement dans cette période."};
  // The signature covers the text as it stands here. The signature line is added afterwards and is
  // not part of what was signed, so nothing else may be added to the text in between.
  auto signedLines = m.key.sign(lines->text);
  if (!signedLines) return signedLines.failure();

  auto choice = exports::askSavePath(m.services.saveDialog,
                                     {.title = "Exporter l'archive du journal des ventes",
                                      .suggestedName = suggestedName(chain, from, to),
                                      .filter = {.name = "Archives du journal (JSON Lines)", .pattern = "*.jsonl"}});
  if (!choice) return choice.failure();
  // A cancelled dialog is an answer, not an error: no file is written and no record is appended.
  if (!choice.value()) return Json{{"saved", false}};
  const std::filesystem::path target = *choice.value();
  lines->text += signatureLine(signedLines.value().signature);
  if (Status written = platform::replaceFilePrivately(target, lines->text); !written)
    return Error{written.code(), "Impossible d'enregistrer l'archive : " + written.error()};

  // The record is appended only after the file has been written, so a failed write leaves no trace
  // of an export that did not happen. If the append fails instead, the file stays and the error
  // tells where it is.
  const nlohmann::json body = {{"from", from},
                               {"to", to},
                               {"first_seq", lines->firstSeq},
                               {"last_seq", lines->lastSeq},
                               {"records", lines->records},
                               {"file_name", target.filename().string()}};
  auto appended = m.services.sql.execute(plugins::kDatabaseAddress, kAppendRecord,
                                         Json::array({chain.companyId, chain.deviceCode, nowMs(), "archive_exported", body.dump()}));
  if (!appended)
    return Error{appended.code(), "L'archive a été enregistrée sous « " + target.string() +
                                      " », mais son export n'a pas pu être inscrit au journal des ventes : " + appended.error()};
  return Json{{"saved", true},
              {"path", target.string()},
              {"records", lines->records},
              {"firstSeq", lines->firstSeq},
              {"lastSeq", lines->lastSeq}};
}

Json keyJson(const PublicKey& key) { return Json{{"publicKey", key.base64}, {"fingerprint", key.fingerprint}}; }

}  // namespace

void registerJournalCommands(bridge::Router& router, JournalServices services) {
  using bridge::ArgKind;
  // Each handler captures this pointer by value, so the Module outlives this function without a
  // separate owner.
  auto m = std::make_shared<Module>(std::move(services));
  const std::vector<bridge::ArgSpec> chain = {{"companyId", ArgKind::Text}, {"deviceCode", ArgKind::Text}};
  router.add({.name = "journal.sign",
              .args = {{"text", ArgKind::Text}},
              .failurePrefix = "Signature interrompue:",
              .handler = [m](const Json& a) -> Outcome {
                auto s = m->key.sign(a["text"].get<std::string>());
                if (!s) return s.failure();
                // The key comes from the signing result itself, so the answer pairs the signature
                // with the key reported for it.
                Json out = keyJson(s.value().key);
                out["signature"] = s.value().signature;
                return out;
              }});
  router.add({.name = "journal.public_key", .handler = [m](const Json&) -> Outcome {
                auto k = m->key.publicKey();
                if (!k) return k.failure();
                return keyJson(k.value());
              }});
  auto verifyArgs = chain;
  verifyArgs.push_back({"full", ArgKind::Boolean});
  router.add({.name = "journal.verify",
              .args = verifyArgs,
              .failurePrefix = "Vérification du journal des ventes interrompue:",
              .handler = [m](const Json& a) { return verify(*m, a); }});
  auto exportArgs = chain;
  // The bounds also keep `to - 1` in suggestedName far from overflow.
  constexpr std::int64_t kMs = 1LL << 53;  // what a JavaScript number holds exactly
  exportArgs.push_back({"from", ArgKind::Integer, -kMs, kMs});
  exportArgs.push_back({"to", ArgKind::Integer, -kMs, kMs});
  router.add({.name = "journal.export_archive",
              .args = exportArgs,
              .failurePrefix = "Export de l'archive du journal des ventes interrompu:",
              .handler = [m](const Json& a) { return exportArchive(*m, a); }});
}

}  // namespace vorena::journal
