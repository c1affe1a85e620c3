/*
 * Checks one stored chain and compares it with the orders, the closing rows and the checkpoint.
 * run() picks the starting record, teaches the ChainChecker what precedes it, streams the
 * remaining records through it and then makes the comparisons. The set of recorded orders and the
 * time of the first record are filled by learn() and by the record loop, and must be complete
 * before ordersWithoutSale() uses them. A disagreement in the data becomes a verdict with ok
 * false, while a statement that cannot be prepared comes back as an Error.
 */
#include "journal/journal_verifier.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "journal/chain_check.hpp"
#include "journal/record_hash.hpp"
#include "journal/sqlite_read.hpp"

namespace vorena::journal {

using namespace detail;

namespace {

struct Checkpoint {
  std::int64_t seq;
  std::string hash;
};

// Made for a single run: the recorded orders and the first time accumulate and are not reset. It
// keeps a reference to `chain`, which must outlive it.
class ChainVerification {
 public:
  ChainVerification(sqlite3* db, const ChainId& chain) : db_(db), chain_(chain) {}

  Result<ChainVerdict> run(bool full) {
    // Opened before the checkpoint is read, so that checkpoint, records, orders and closings all
    // come from one state of the database.
    ReadTransaction transaction(db_);
    if (!transaction.open) return readFailure(db_);
    auto checkpoint = readCheckpoint();
    if (!checkpoint) return checkpoint.failure();
    std::optional<Checkpoint> start;
    if (!full && checkpoint.value()) {
      auto hash = hashAt(checkpoint.value()->seq);
      if (!hash) return hash.failure();
      // A checkpoint whose record has changed is not used as a start. Reading then begins at
      // record 1, which lets the checker name an earlier bad record if there is one.
      if (hash.value() == checkpoint.value()->hash) start = checkpoint.value();
    }
    // With a checkpoint at 40, the first record expected is 41 and must link to the hash of 40.
    // Without one, it is record 1, linked to kGenesisHash.
    ChainChecker checker(chain_.companyId, chain_.deviceCode, start ? start->seq + 1 : 1, start ? start->hash : kGenesisHash);
    if (start)
      if (Status known = learn(checker, start->seq); !known) return known.failure();
    checker.onSale = [this](const Record& r, const Doc& sale) { return againstOrder(sale); };

    ChainVerdict verdict;
    std::optional<Failure> failure;
    {
      auto s = prepare(db_, (std::string(kRecords) + " AND seq > ?3 ORDER BY seq").c_str(),
                       {chain_.companyId, chain_.deviceCode}, {checker.nextSeq() - 1});
      if (!s) return s.failure();
      sqlite3_stmt* st = s.value()->st;
      // Prepared once here and run again by againstOrder() for each sale, so it must be ready
      // before the first check.
      if (sqlite3_prepare_v2(db_, "SELECT company_id, reference, amount, created_at, _sync_status FROM orders WHERE id = ?1", -1,
                             &orderLookup_.st, nullptr) != SQLITE_OK)
        return readFailure(db_);
      Record r;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!readRecord(st, r)) {
          // The number comes from the checker, because the record itself could not be read.
          failure = Failure{checker.nextSeq(), "enregistrement illisible"};
          break;
        }
        ++verdict.checked;
        if (r.seq == 1) firstRecordedAt_ = r.recordedAt;
        if ((failure = checker.check(r))) break;
      }
      // After a break, rc is still SQLITE_ROW, so it is looked at only without a failure. Any end
      // other than SQLITE_DONE is a read error and must not pass for the end of the chain.
      if (!failure && rc != SQLITE_DONE) return readFailure(db_);
    }
    // For an empty chain this is 1 - 1 = 0, the value that stands for no record.
    verdict.lastSeq = checker.nextSeq() - 1;
    verdict.lastHash = checker.lastHash();
    if (!failure && checkpoint.value()) {
      const auto& known = *checkpoint.value();
      // With a checkpoint at 40 and a chain that ends at 37, the failure names 38, the first
      // record gone.
      if (known.seq > verdict.lastSeq)
        failure = Failure{verdict.lastSeq + 1, "enregistrements déjà vérifiés disparus"};
      else if (!start) {
        // Reached on a full check or when the checkpoint was not usable as a start. Records
        // replaced and rehashed consistently could still link to one another, so the hash kept
        // from the earlier check is compared too. When `start` is set, that comparison was already
        // made in this transaction.
        auto hash = hashAt(known.seq);
        if (!hash) return hash.failure();
        if (hash.value() != known.hash) failure = Failure{known.seq, "enregistrement différent de celui déjà vérifié"};
      }
    }
    // Whatever else fails, the first failure in seq order is the one named.
    auto closings = againstClosingRows(checker, !failure);
    if (!closings) return closings.failure();
    // A closing row's failure replaces the chain's only at a smaller number: one at 12 displaces
    // one at 30, one at 30 or 45 does not. The left-hand seq can be dereferenced because
    // againstClosingRows() gives each of its failures a number.
    if (closings.value() && (!failure || (failure->seq && *closings.value()->seq < *failure->seq))) failure = closings.value();
    // Orders are compared only after a complete reading. After a stop at record 30, the orders of
    // later sales would wrongly seem to be missing.
    if (!failure) {
      auto missing = ordersWithoutSale();
      if (!missing) return missing.failure();
      failure = missing.value();
    }
    if (failure) {
      verdict.ok = false;
      verdict.seq = failure->seq;
      verdict.message = journalLine(*failure);
    }
    return verdict;
  }

 private:
  Result<std::optional<Checkpoint>> readCheckpoint() {
    // A database without the table counts as one without a checkpoint, so the whole chain is read.
    if (!tableExists(db_, "fiscal_journal_checkpoints")) return std::optional<Checkpoint>();
    auto s = prepare(db_, "SELECT seq, hash FROM fiscal_journal_checkpoints WHERE company_id = ?1 AND device_code = ?2",
                     {chain_.companyId, chain_.deviceCode});
    if (!s) return s.failure();
    sqlite3_stmt* st = s.value()->st;
    if (sqlite3_step(st) != SQLITE_ROW) return std::optional<Checkpoint>();
    return std::optional<Checkpoint>(Checkpoint{sqlite3_column_int64(st, 0), text(st, 1)});
  }

  // A record that does not exist gives an empty string, not a failure; the callers compare the
  // result with the checkpoint's hash.
  Result<std::string> hashAt(std::int64_t seq) {
    auto s = prepare(db_, "SELECT hash FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2 AND seq = ?3",
                     {chain_.companyId, chain_.deviceCode}, {seq});
    if (!s) return s.failure();
    return sqlite3_step(s.value()->st) == SQLITE_ROW ? text(s.value()->st, 0) : std::string();
  }

  // What the records up to `seq`, checked before, tell the rest: the closings, the sales since
  // the last Z, the orders already recorded.
  Status learn(ChainChecker& checker, std::int64_t seq) {
    auto closings = prepare(db_, (std::string(kRecords) + " AND seq <= ?3 AND kind IN ('z_closing', 'month_closing', 'year_closing') ORDER BY seq").c_str(),
                            {chain_.companyId, chain_.deviceCode}, {seq});
    if (!closings) return closings.failure();
    Record r;
    // Only a Z moves this mark. With a Z at 20, a month closing at 21 and `seq` 40, the sales
    // taken below are those after 20; with no Z it stays 0 and all sales up to `seq` are taken.
    std::int64_t lastZ = 0;
    while (sqlite3_step(closings.value()->st) == SQLITE_ROW)
      if (readRecord(closings.value()->st, r)) {
        checker.know(r);
        if (r.kind == "z_closing") lastZ = r.seq;
      }
    auto sales = prepare(db_, (std::string(kRecords) + " AND seq > ?3 AND seq <= ?4 AND kind = 'sale' ORDER BY seq").c_str(),
                         {chain_.companyId, chain_.deviceCode}, {lastZ, seq});
    if (!sales) return sales.failure();
    while (sqlite3_step(sales.value()->st) == SQLITE_ROW)
      if (readRecord(sales.value()->st, r)) checker.know(r);
    // Takes the sales from the whole stretch, not just those after the last Z, because
    // ordersWithoutSale() looks at orders back to the first record. json_valid keeps malformed
    // bodies away from json_extract, which would raise an error.
    auto orders = prepare(db_,
                          "SELECT json_extract(body, '$.order_id') FROM fiscal_journal WHERE company_id = ?1 AND "
                          "device_code = ?2 AND seq <= ?3 AND kind = 'sale' AND json_valid(body)",
                          {chain_.companyId, chain_.deviceCode}, {seq});
    if (!orders) return orders.failure();
    while (sqlite3_step(orders.value()->st) == SQLITE_ROW) recordedOrders_.insert(text(orders.value()->st, 0));
    // The record loop starts after the checkpoint and will not meet record 1, so its time is
    // fetched here.
    auto first = prepare(db_, "SELECT recorded_at FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2 AND seq = 1",
                         {chain_.companyId, chain_.deviceCode});
    if (!first) return first.failure();
    if (sqlite3_step(first.value()->st) == SQLITE_ROW) firstRecordedAt_ = sqlite3_column_int64(first.value()->st, 0);
    return okStatus();
  }

  std::optional<std::string> againstOrder(const Doc& sale) {
    const std::string& id = sale["order_id"].get_ref<const std::string&>();
    // Noted before the lookup, so the order counts as recorded whatever the comparison finds.
    recordedOrders_.insert(id);
    sqlite3_stmt* st = orderLookup_.st;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;  // an order gone is not an order changed
    const std::string reference = text(st, 1);
    auto changed = [&](const char* what) { return "commande " + reference + " différente de la vente enregistrée (" + what + ")"; };
    if (text(st, 0) != chain_.companyId) return changed("société");
    if (reference != sale["reference"].get_ref<const std::string&>()) return changed("référence");
    // NULL is tested first because sqlite3_column_double reads it as 0, which would agree with a
    // sale of 0.
    if (sqlite3_column_type(st, 2) == SQLITE_NULL || !sameAmount(sqlite3_column_double(st, 2), sale["total"].get<double>()))
      return changed("montant");
    // Once the platform has sent the order back, its row holds the platform's time of receipt.
    const bool tillsOwnRow = text(st, 4) != "synced";
    if (tillsOwnRow && (sqlite3_column_type(st, 3) != SQLITE_INTEGER || sqlite3_column_int64(st, 3) != sale["at"].get<double>()))
      return changed("date");
    return std::nullopt;
  }

  // The first pos_closings row that is not its closing record's closing and signature.
  // `whole`: every record was read, so one a row names and the chain lacks is gone.
  Result<std::optional<Failure>> againstClosingRows(const ChainChecker& checker, bool whole) {
    if (!tableExists(db_, "pos_closings")) return std::optional<Failure>();
    auto s = prepare(db_,
                     "SELECT kind, number, period_key, from_seq, to_seq, closing, signature FROM pos_closings "
                     "WHERE company_id = ?1 AND device_code = ?2",
                     {chain_.companyId, chain_.deviceCode});
    if (!s) return s.failure();
    sqlite3_stmt* st = s.value()->st;
    std::optional<Failure> first;
    // The query sets no order, so the failure with the smallest number is kept as the rows go by.
    auto note = [&first](Failure f) {
      if (!first || *f.seq < *first->seq) first = std::move(f);
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string kind = text(st, 0);
      const std::int64_t number = sqlite3_column_int64(st, 1), from = sqlite3_column_int64(st, 3),
                         to = sqlite3_column_int64(st, 4);
      const ClosingSeen* record = nullptr;
      for (const auto& c : checker.closings())
        if (c.kind == kind && c.closing.value("number", Doc()) == Doc(number)) record = &c;
      if (!record) {
        // A Z's record follows its period; a month's or year's comes some time after. Records
        // past a failure were not read: that failure is named first anyway.
        if (whole || (kind == "Z" && to + 1 < checker.nextSeq())) note(Failure{to + 1, "clôture absente du journal"});
        continue;
      }
      // A NULL column becomes JSON null, which also matches a closing that has no period_key at
      // all.
      const Doc period = sqlite3_column_type(st, 2) == SQLITE_NULL ? Doc(nullptr) : Doc(text(st, 2));
      // The text is compared exactly as stored, since that is what was signed. The range and
      // period columns are compared as well, because they could differ from a text that is itself
      // unchanged.
      const bool same = record->text == text(st, 5) && record->signature == text(st, 6) &&
                        record->closing.value("from_seq", Doc()) == Doc(from) &&
                        record->closing.value("to_seq", Doc()) == Doc(to) &&
                        record->closing.value("period_key", Doc()) == period;
      if (!same) note(Failure{record->seq, "clôture enregistrée différente de celle du journal"});
    }
    return first;
  }

  // The first order of this till, made since the journal began, that no sale record names.
  Result<std::optional<Failure>> ordersWithoutSale() {
    // Without a first record there is no date from which orders could be expected in the journal.
    if (!firstRecordedAt_ || !tableExists(db_, "orders")) return std::optional<Failure>();
    // The closing underscore keeps tills apart: for "T1", "#POS_T1_7" matches and "#POS_T12_7"
    // does not. The query compares with substr because LIKE would treat '_' as a wildcard.
    const std::string prefix = "#POS_" + chain_.deviceCode + "_";
    auto s = prepare(db_,
                     "SELECT id, reference FROM orders WHERE company_id = ?1 AND substr(reference, 1, length(?2)) = ?2 "
                     "AND created_at >= ?3 ORDER BY created_at, reference",
                     {chain_.companyId, prefix}, {*firstRecordedAt_});
    if (!s) return s.failure();
    sqlite3_stmt* st = s.value()->st;
    while (sqlite3_step(st) == SQLITE_ROW)
      if (!recordedOrders_.count(text(st, 0)))
        return std::optional<Failure>(Failure{std::nullopt, "Vente " + text(st, 1) + " absente du journal des ventes."});
    return std::optional<Failure>();
  }

  sqlite3* db_;
  const ChainId& chain_;
  Statement orderLookup_;
  std::unordered_set<std::string> recordedOrders_;
  std::optional<std::int64_t> firstRecordedAt_;
};

}  // namespace

// On success the caller owns the handle and must close it.
Result<sqlite3*> openReadOnly(const std::string& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be released too.
    sqlite3_close_v2(db);
    return Error{ErrorCode::Unavailable, "La base de données de la caisse ne peut pas être ouverte : " + file};
  }
  // A lock held by another connection is waited for up to five seconds before the call gives up.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

Result<std::vector<ChainId>> journalChains(sqlite3* db) {
  std::vector<ChainId> chains;
  // SQLite reads the file's content only at the first query, so a file of another format can open
  // without complaint. The error code then separates an unreadable file from a database that has
  // no journal.
  if (!tableExists(db, "fiscal_journal")) {
    // A file that is not a database says so here.
    if (sqlite3_errcode(db) == SQLITE_NOTADB || sqlite3_errcode(db) == SQLITE_CORRUPT) return readFailure(db);
    return chains;
  }
  auto s = prepare(db, "SELECT DISTINCT company_id, device_code FROM fiscal_journal ORDER BY company_id, device_code", {});
  if (!s) return s.failure();
  while (sqlite3_step(s.value()->st) == SQLITE_ROW) chains.push_back({text(s.value()->st, 0), text(s.value()->st, 1)});
  return chains;
}

Result<ChainVerdict> verifyChain(sqlite3* db, const ChainId& chain, bool full) {
  // Without the table the default verdict is returned: ok, nothing checked, lastSeq 0.
  if (!tableExists(db, "fiscal_journal")) return ChainVerdict{};
  return ChainVerification(db, chain).run(full);
}

}  // namespace vorena::journal
