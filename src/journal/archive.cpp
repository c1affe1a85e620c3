/*
 * Turns a stretch of one till's journal into JSON lines ready to be signed, and judges such a text
 * later from its content alone. archiveLines finds the first and last number recorded in the
 * period, then dumps every record between them while gathering what the manifest states.
 * verifyArchive goes the other way: it splits off the signature line, reads the manifest, replays
 * the records through a ChainChecker, then compares counts, totals, fingerprint and signature.
 * Both sides use the same manifest keys, so they must change together.
 */
#include "journal/archive.hpp"

#include <nlohmann/json.hpp>

#include "journal/chain_check.hpp"
#include "journal/record_hash.hpp"
#include "journal/sqlite_read.hpp"

namespace vorena::journal {

using namespace detail;

namespace {

// Lines keep the order of their keys as the format lists them.
using Line = nlohmann::ordered_json;

constexpr const char* kFormat = "vorena-journal-archive";
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// Each line repeats the chain's company and till, which the hash also covers, so verifyLines can
// refuse a line from another till before hashing it.
Line recordLine(const Record& r, const ChainId& chain) {
  return Line{{"seq", r.seq},           {"recorded_at", r.recordedAt}, {"kind", r.kind},
              {"body", r.body},         {"prev_hash", r.prevHash},      {"hash", r.hash},
              {"company_id", chain.companyId}, {"device_code", chain.deviceCode}};
}

// `ok` and the counts keep their defaults, so a failed verdict carries nothing but its message.
ArchiveVerdict invalid(std::string reason) {
  ArchiveVerdict v;
  v.message = "Archive du journal des ventes invalide : " + reason + ".";
  return v;
}

ArchiveVerdict alteredAt(std::int64_t seq, const std::string& reason) {
  ArchiveVerdict v;
  v.message = "Archive du journal des ventes altérée à partir de l'enregistrement n° " + std::to_string(seq) + " : " +
              reason + ".";
  return v;
}

bool isInteger(const Doc& v) { return v.is_number_integer() || v.is_number_unsigned(); }

bool hasText(const Doc& o, const char* key) { return o.contains(key) && o[key].is_string(); }
bool hasInteger(const Doc& o, const char* key) { return o.contains(key) && isInteger(o[key]); }

// French keeps the singular for 0 and 1: "0 enregistrement", "2 enregistrements".
std::string plural(std::int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n > 1 ? "s" : "");
}

}  // namespace

std::optional<Error> archivePeriodProblem(std::int64_t from, std::int64_t to) {
  if (to <= from) return Error{ErrorCode::InvalidArgument, "La fin de la période de l'archive doit suivre son début."};
  // The test above makes the difference positive. The limit is 366 * 86,400,000 = 31,622,400,000
  // ms, and a period of exactly that length passes.
  if (to - from > kMaxArchiveDays * kDayMs)
    return Error{ErrorCode::InvalidArgument, "Une archive du journal des ventes couvre au plus 366 jours : choisissez une période plus courte."};
  return std::nullopt;
}

Result<std::optional<ArchiveLines>> archiveLines(sqlite3* db, const ChainId& chain, std::int64_t from, std::int64_t to,
                                                 const PublicKey& key, std::int64_t exportedAt) {
  // One read transaction, so the range and the records come from the same state of the journal
  // even if an append lands between the two queries.
  ReadTransaction transaction(db);
  if (!transaction.open) return readFailure(db);
  auto range = prepare(db,
                       "SELECT MIN(seq), MAX(seq) FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2 "
                       "AND recorded_at >= ?3 AND recorded_at < ?4",
                       {chain.companyId, chain.deviceCode}, {from, to});
  if (!range) return range.failure();
  // MIN and MAX without a matching row still give one row, of NULLs; sqlite3_column_int64 would
  // read those as 0.
  if (sqlite3_step(range.value()->st) != SQLITE_ROW || sqlite3_column_type(range.value()->st, 0) == SQLITE_NULL)
    return std::optional<ArchiveLines>();
  const std::int64_t first = sqlite3_column_int64(range.value()->st, 0), last = sqlite3_column_int64(range.value()->st, 1);

  // Selected by number, not by time: with records 5 and 7 in the period and 6 stamped outside it,
  // 6 is still exported, or the link from 7 would break.
  auto s = prepare(db, (std::string(kRecords) + " AND seq >= ?3 AND seq <= ?4 ORDER BY seq").c_str(),
                   {chain.companyId, chain.deviceCode}, {first, last});
  if (!s) return s.failure();
  std::string records;
  SaleTotals totals;
  ArchiveLines out;
  std::string firstPrev, lastHash;
  Record r;
  int rc;
  while ((rc = sqlite3_step(s.value()->st)) == SQLITE_ROW) {
    if (!readRecord(s.value()->st, r))
      return Error{ErrorCode::Failed, "Le journal des ventes ne peut pas être archivé : l'enregistrement qui suit le n° " +
                                          std::to_string(out.lastSeq) + " est illisible."};
    // The hash before the first exported record, which lets a check begin in the middle of the
    // chain.
    if (out.records == 0) firstPrev = r.prevHash;
    ++out.records;
    out.lastSeq = r.seq;
    lastHash = r.hash;
    if (r.kind == "sale") {
      Doc body = Doc::parse(r.body, nullptr, false);
      // A sale that is not well formed is exported but not summed, as SaleTotals::add reads its
      // fields unchecked.
      if (wellFormedSale(body)) totals.add(body);
    }
    records += recordLine(r, chain).dump();
    records += '\n';
  }
  // The loop also ends on an error; without this test a read cut short would pass for a shorter
  // archive.
  if (rc != SQLITE_DONE) return readFailure(db);
  out.firstSeq = first;
  // Built after the records because it states their count, last hash and totals, though it comes
  // first in the text.
  Line manifest{{"format", kFormat},
                {"version", 1},
                {"company_id", chain.companyId},
                {"device_code", chain.deviceCode},
                {"from", from},
                {"to", to},
                {"first_seq", first},
                {"last_seq", out.lastSeq},
                {"first_prev_hash", firstPrev},
                {"last_hash", lastHash},
                {"records", out.records},
                {"totals", Line::parse(totals.toJson().dump())},
                {"public_key", key.base64},
                {"fingerprint", key.fingerprint},
                {"exported_at", exportedAt}};
  out.text = manifest.dump() + "\n" + records;
  return std::optional<ArchiveLines>(std::move(out));
}

std::string signatureLine(const std::string& signature) { return Line{{"signature", signature}}.dump() + "\n"; }

namespace {

ArchiveVerdict verifyLines(const std::string& text);

}  // namespace

ArchiveVerdict verifyArchive(const std::string& text) {
  // A value of the wrong kind where the format has another is refused, never thrown past here.
  try {
    return verifyLines(text);
  } catch (const nlohmann::json::exception&) {
    return invalid("le fichier est illisible");
  }
}

namespace {

ArchiveVerdict verifyLines(const std::string& text) {
  if (text.size() < 2 || text.back() != '\n') return invalid("le fichier est incomplet");
  // The signature line is the last; what it signs is every byte before it.
  const std::size_t lastStart = text.rfind('\n', text.size() - 2) == std::string::npos ? 0 : text.rfind('\n', text.size() - 2) + 1;
  // For "M\nR\nS\n" the search starts at index 4, finds the break at 3 and gives lastStart 4, so
  // the signed part is "M\nR\n". It is either empty or ends with a break, which is why the record
  // loop below finds an end for each line.
  const std::string signedPart = text.substr(0, lastStart);
  Doc signatureDoc = Doc::parse(text.substr(lastStart, text.size() - 1 - lastStart), nullptr, false);
  if (!signatureDoc.is_object() || !hasText(signatureDoc, "signature")) return invalid("la ligne de signature est absente");

  std::size_t pos = signedPart.find('\n');
  if (pos == std::string::npos) return invalid("l'en-tête est absent");
  Doc m = Doc::parse(signedPart.substr(0, pos), nullptr, false);
  if (!m.is_object() || m.value("format", "") != kFormat || m.value("version", 0) != 1) return invalid("l'en-tête est illisible");
  for (const char* key : {"company_id", "device_code", "first_prev_hash", "last_hash", "public_key", "fingerprint"})
    if (!hasText(m, key)) return invalid("l'en-tête est illisible");
  for (const char* key : {"from", "to", "first_seq", "last_seq", "records"})
    if (!hasInteger(m, key)) return invalid("l'en-tête est illisible");
  const std::string company = m["company_id"], device = m["device_code"], key = m["public_key"];
  const std::int64_t firstSeq = m["first_seq"];

  // The manifest's first number serves both as the next expected and as the first known, so a
  // closing that reaches back before the archive is judged only on what the archive holds.
  ChainChecker checker(company, device, firstSeq, m["first_prev_hash"].get<std::string>(), firstSeq);
  // Set before the first record, so each closing inside must carry the same key as the manifest.
  checker.closingKey = key;
  SaleTotals totals;
  std::int64_t count = 0;
  for (std::size_t start = pos + 1; start < signedPart.size();) {
    const std::size_t end = signedPart.find('\n', start);
    Doc line = Doc::parse(signedPart.substr(start, end - start), nullptr, false);
    start = end + 1;
    const std::int64_t expected = checker.nextSeq();
    if (!line.is_object() || !hasInteger(line, "seq") || !hasInteger(line, "recorded_at"))
      return alteredAt(expected, "enregistrement illisible");
    for (const char* k : {"kind", "body", "prev_hash", "hash", "company_id", "device_code"})
      if (!hasText(line, k)) return alteredAt(expected, "enregistrement illisible");
    if (line["company_id"] != company || line["device_code"] != device) return alteredAt(expected, "enregistrement d'une autre caisse");
    Record r{line["seq"], line["recorded_at"], line["kind"], line["body"], line["prev_hash"], line["hash"]};
    if (auto failure = checker.check(r)) return alteredAt(*failure->seq, failure->reason);
    // Parsed without the no-throw flag because check has just accepted this body as a well-formed
    // sale.
    if (r.kind == "sale") totals.add(Doc::parse(r.body));
    ++count;
  }
  // From first number 5, three records leave nextSeq at 8, so last_seq must be 7.
  if (count != m["records"].get<std::int64_t>() || checker.nextSeq() - 1 != m["last_seq"].get<std::int64_t>() ||
      (count > 0 && checker.lastHash() != m["last_hash"].get<std::string>()))
    return invalid("les enregistrements ne sont pas ceux que l'en-tête annonce");
  if (!m.contains("totals") || !totalsAgree(m["totals"], totals)) return invalid("les totaux de l'en-tête ne sont pas ceux des ventes");
  auto rawKey = fromBase64(key);
  // The fingerprint is worked out again from the key's bytes, since the final message shows the
  // one the manifest states.
  if (!rawKey || fingerprintOf(*rawKey) != m["fingerprint"].get<std::string>()) return invalid("l'empreinte de la clé ne correspond pas à la clé");
  if (!signatureHolds(signedPart, signatureDoc["signature"].get<std::string>(), key)) return invalid("la signature de l'archive n'est pas valide");

  ArchiveVerdict v;
  v.ok = true;
  v.records = count;
  v.firstSeq = firstSeq;
  v.lastSeq = checker.nextSeq() - 1;
  v.fingerprint = m["fingerprint"];
  v.message = "Archive du journal des ventes intacte : " + plural(count, "enregistrement") + " (n° " +
              std::to_string(v.firstSeq) + " à " + std::to_string(v.lastSeq) + "), signée par la clé " + v.fingerprint + ".";
  return v;
}

}  // namespace

}  // namespace vorena::journal
