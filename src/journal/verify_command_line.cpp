/*
 * Turns the results of the journal and archive checks into text and an exit code. The journal's
 * chains are verified one after another on a single connection, stopping at the first that fails;
 * an archive is read whole into memory and judged by verifyArchive.
 */
#include "journal/verify_command_line.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "journal/archive.hpp"
#include "journal/journal_verifier.hpp"

namespace vorena::journal {

namespace {

// French keeps the singular for zero: "0 caisse", "1 caisse", "2 caisses".
std::string plural(std::int64_t n, const char* word) { return std::to_string(n) + " " + word + (n > 1 ? "s" : ""); }

}  // namespace

int verifyJournalFile(const std::filesystem::path& database, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // With an error_code, a missing or unreachable path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(database, ec)) {
    err << "Aucune base de données de la caisse à « " << database.string() << " » : rien à vérifier.\n";
    return kAlteredExit;
  }
  auto opened = openReadOnly(database.string());
  if (!opened) {
    err << opened.error() << "\n";
    return kAlteredExit;
  }
  sqlite3* db = opened.value();
  // Once the database is open, failures set `code` rather than return, so that each path reaches
  // the close below.
  int code = kVerifiedExit;
  std::int64_t records = 0;
  auto chains = journalChains(db);
  if (!chains) {
    err << chains.error() << "\n";
    code = kAlteredExit;
  } else {
    for (const auto& chain : chains.value()) {
      auto verdict = verifyChain(db, chain, true);
      if (!verdict) {
        err << verdict.error() << "\n";
        code = kAlteredExit;
        break;
      }
      // A chain that was read but does not hold is a verdict, so it goes to `out`, unlike the read
      // failure above.
      if (!verdict.value().ok) {
        out << verdict.value().message << "\n";
        code = kAlteredExit;
        break;
      }
      records += verdict.value().checked;
    }
    // The total is printed only when each chain held. With no chains the loop does not run and the
    // line reports 0 enregistrement on 0 caisse, with exit code 0.
    if (code == kVerifiedExit)
      out << "Journal des ventes intact : " << plural(records, "enregistrement") << " vérifié" << (records > 1 ? "s" : "")
          << " sur " << plural(static_cast<std::int64_t>(chains.value().size()), "caisse") << ".\n";
  }
  sqlite3_close_v2(db);
  return code;
}

int verifyArchiveFile(const std::filesystem::path& archive, std::ostream& out, std::ostream& err) {
  std::ifstream in(archive, std::ios::binary);
  std::string text;
  // These iterators read the buffer directly and leave the stream's state alone, so reaching the
  // end of the file does not make `!in` true below.
  if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  std::error_code ec;
  if (!in || !std::filesystem::is_regular_file(archive, ec)) {
    err << "L'archive « " << archive.string() << " » ne peut pas être lue.\n";
    return kAlteredExit;
  }
  ArchiveVerdict verdict = verifyArchive(text);
  out << verdict.message << "\n";
  return verdict.ok ? kVerifiedExit : kAlteredExit;
}

}  // namespace vorena::journal
