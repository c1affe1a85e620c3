/*
 * Replays a till's journal record by record and reports where it stops fitting. check compares
 * number, hash, link and kind, then hands closings to checkClosing, which tests the signature
 * before reading the figures and sends them to checkZ or checkPeriod. Sales add up in sinceZ_
 * until a Z closes them; each accepted Z goes into zs_, against which the next Z and the month and
 * year closings are measured. Records verified earlier go through know, which feeds the same state
 * without judging, so they must come first and in ascending order.
 */
#include "journal/chain_check.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "journal/record_hash.hpp"
#include "journal/till_key.hpp"

namespace vorena::journal {

namespace {

bool isInteger(const Doc& v) { return v.is_number_integer() || v.is_number_unsigned(); }

std::string textOr(const Doc& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t integerOr0(const Doc& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && isInteger(*it) ? it->get<std::int64_t>() : 0;
}

double amount(const Doc& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool hasNumbers(const Doc& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return false;
  }
  return true;
}

// Amounts by one key, the zeros left out: a rate or tender with nothing on one side and no
// entry on the other agree.
using Sums = std::map<std::string, double>;

bool sameSums(const Sums& a, const Sums& b) {
  std::set<std::string> keys;
  for (const auto& [k, v] : a) keys.insert(k);
  for (const auto& [k, v] : b) keys.insert(k);
  for (const auto& k : keys) {
    auto x = a.find(k), y = b.find(k);
    if (!sameAmount(x == a.end() ? 0 : x->second, y == b.end() ? 0 : y->second)) return false;
  }
  return true;
}

// The number's own JSON text: 20 and 20.0 both become the double 20 and the key "20.0", so they
// fall in one sum.
std::string rateKey(double rate) { return Doc(rate).dump(); }

}  // namespace

std::string journalLine(const Failure& failure) {
  if (!failure.seq) return failure.reason;
  return "Journal des ventes altéré à partir de l'enregistrement n° " + std::to_string(*failure.seq) + " : " +
         failure.reason + ".";
}

// The margin is a millionth of the larger amount, and 0.000001 when both are below 1: for 1000 it
// is 0.001. Summed doubles need it, as 0.1 + 0.2 is not exactly 0.3.
bool sameAmount(double a, double b) {
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// A new kind of record must be added here before it is written, or check refuses the journal from
// that record on.
bool knownKind(const std::string& kind) {
  static const std::set<std::string> kKinds = {"sale",         "payment",       "reprint",     "x_printed",
                                               "z_closing",    "month_closing", "year_closing", "cash_opened",
                                               "cash_closed",  "archive_exported", "journal_verified"};
  return kKinds.count(kind) != 0;
}

std::optional<std::string> closingKindOf(const std::string& recordKind) {
  if (recordKind == "z_closing") return "Z";
  if (recordKind == "month_closing") return "month";
  if (recordKind == "year_closing") return "year";
  return std::nullopt;
}

// Guards SaleTotals::add, which reads these fields without testing them. Names, methods and labels
// are not required; add takes a missing one as empty.
bool wellFormedSale(const Doc& b) {
  if (!b.is_object() || !hasNumbers(b, {"at", "total"})) return false;
  for (const char* key : {"order_id", "reference"})
    if (!b.contains(key) || !b[key].is_string()) return false;
  for (const char* key : {"by_rate", "payments"})
    if (!b.contains(key) || !b[key].is_array()) return false;
  for (const auto& r : b["by_rate"])
    if (!r.is_object() || !hasNumbers(r, {"rate", "base", "amount"})) return false;
  for (const auto& p : b["payments"])
    if (!p.is_object() || !hasNumbers(p, {"amount"})) return false;
  return true;
}

void SaleTotals::add(const Doc& sale) {
  ++salesCount;
  total += sale["total"].get<double>();
  for (const auto& r : sale["by_rate"]) {
    auto& sums = byRate[{textOr(r, "name"), r["rate"].get<double>()}];
    sums.first += r["base"].get<double>();
    sums.second += r["amount"].get<double>();
  }
  for (const auto& p : sale["payments"]) byTender[{textOr(p, "method"), textOr(p, "label")}] += p["amount"].get<double>();
}

Doc SaleTotals::toJson() const {
  Doc rates = Doc::array(), tenders = Doc::array();
  for (const auto& [key, sums] : byRate)
    rates.push_back({{"name", key.first}, {"rate", key.second}, {"base", sums.first}, {"amount", sums.second}});
  for (const auto& [key, sum] : byTender) tenders.push_back({{"method", key.first}, {"label", key.second}, {"amount", sum}});
  return {{"sales_count", salesCount}, {"total", total}, {"by_rate", rates}, {"by_tender", tenders}};
}

// Compares by rate and by payment method only, leaving names and labels out: stated amounts of 5
// and 7 at one rate agree with a single sum of 12. The count must be equal, the amounts within
// sameAmount's margin.
bool totalsAgree(const Doc& stated, const SaleTotals& sales) {
  if (!stated.is_object() || !hasNumbers(stated, {"sales_count", "total"})) return false;
  if (!stated.contains("by_rate") || !stated["by_rate"].is_array() || !stated.contains("by_tender") ||
      !stated["by_tender"].is_array())
    return false;
  if (stated["sales_count"].get<double>() != static_cast<double>(sales.salesCount)) return false;
  if (!sameAmount(stated["total"].get<double>(), sales.total)) return false;
  Sums statedBase, statedTax, statedTender, base, tax, tender;
  for (const auto& r : stated["by_rate"]) {
    if (!r.is_object() || !hasNumbers(r, {"rate"})) return false;
    statedBase[rateKey(r["rate"].get<double>())] += amount(r, "base");
    statedTax[rateKey(r["rate"].get<double>())] += amount(r, "amount");
  }
  for (const auto& t : stated["by_tender"]) {
    if (!t.is_object()) return false;
    statedTender[textOr(t, "method")] += amount(t, "amount");
  }
  for (const auto& [key, sums] : sales.byRate) {
    base[rateKey(key.second)] += sums.first;
    tax[rateKey(key.second)] += sums.second;
  }
  for (const auto& [key, sum] : sales.byTender) tender[key.first] += sum;
  return sameSums(statedBase, base) && sameSums(statedTax, tax) && sameSums(statedTender, tender);
}

// `knownFrom` is the first number whose record this checker gets, through know or check. From 1
// nothing came earlier, so the sales since the last Z are complete at once; from 50 they are not
// until a Z has passed.
ChainChecker::ChainChecker(std::string companyId, std::string deviceCode, std::int64_t nextSeq, std::string prevHash,
                           std::int64_t knownFrom)
    : companyId_(std::move(companyId)),
      deviceCode_(std::move(deviceCode)),
      nextSeq_(nextSeq),
      prevHash_(std::move(prevHash)),
      knownFrom_(knownFrom),
      sinceZComplete_(knownFrom <= 1) {}

// Leaves nextSeq_ and prevHash_ alone: the constructor sets them and only check moves them. A body
// that cannot be read is skipped, not reported.
void ChainChecker::know(const Record& record) {
  Doc body = Doc::parse(record.body, nullptr, false);
  if (record.kind == "sale") {
    if (wellFormedSale(body)) sinceZ_.add(body);
    return;
  }
  auto kind = closingKindOf(record.kind);
  if (!kind || !body.is_object() || !body.contains("closing") || !body["closing"].is_string()) return;
  Doc closing = Doc::parse(body["closing"].get<std::string>(), nullptr, false);
  if (!closing.is_object()) return;
  // The first closing with a key fixes the till's key, unless one is already set.
  if (!closingKey && body.contains("public_key") && body["public_key"].is_string())
    closingKey = body["public_key"].get<std::string>();
  keep(record, closing, *kind, body);
}

void ChainChecker::keep(const Record& record, const Doc& closing, const std::string& kind, const Doc& body) {
  closings_.push_back({record.seq, kind, closing, body["closing"].get<std::string>(), textOr(body, "signature")});
  // Month and year closings cover Zs, not sales, so they leave the running sums alone.
  if (kind != "Z") return;
  // A record checked earlier is taken as it is, whatever it holds: nothing here may throw.
  zs_.push_back({integerOr0(closing, "from_seq"), integerOr0(closing, "to_seq"), amount(closing, "total"),
                 amount(closing, "grand_total")});
  sinceZ_ = SaleTotals{};
  // From here each sale since this Z is seen, even when the journal is known only from its middle.
  sinceZComplete_ = true;
}

// State moves only once a record has passed: after a failure the expected number, link, sums and
// closings are as before the call.
std::optional<Failure> ChainChecker::check(const Record& r) {
  auto fail = [&](std::string reason) { return Failure{r.seq, std::move(reason)}; };
  // With 8 expected, 10 reports 8 as missing; 7 also reports 8, as a duplicate or out of order.
  if (r.seq != nextSeq_) return Failure{nextSeq_, r.seq > nextSeq_ ? "enregistrement manquant" : "numéro en double ou dans le désordre"};
  // The hash is worked out with this checker's company and till, so a record moved from another
  // chain fails here.
  auto hash = recordHash({r.seq, r.prevHash, companyId_, deviceCode_, r.recordedAt, r.kind, r.body});
  if (!hash || hash.value() != r.hash) return fail("empreinte incorrecte");
  if (r.prevHash != prevHash_) return fail("lien avec l'enregistrement précédent rompu");
  if (!knownKind(r.kind)) return fail("type d'enregistrement inconnu");
  if (r.kind == "sale") {
    Doc body = Doc::parse(r.body, nullptr, false);
    if (!wellFormedSale(body)) return fail("vente illisible");
    if (onSale)
      if (auto reason = onSale(r, body)) return fail(std::move(*reason));
    sinceZ_.add(body);
  } else if (closingKindOf(r.kind)) {
    Doc body = Doc::parse(r.body, nullptr, false);
    if (auto reason = checkClosing(r, body)) return fail(std::move(*reason));
  }
  nextSeq_ = r.seq + 1;
  prevHash_ = r.hash;
  return std::nullopt;
}

std::optional<std::string> ChainChecker::checkClosing(const Record& r, const Doc& body) {
  if (!body.is_object()) return "clôture illisible";
  for (const char* key : {"closing", "signature", "public_key"})
    if (!body.contains(key) || !body[key].is_string()) return "clôture illisible";
  // The signature covers the closing's text as stored, so it is tested on that string and not on a
  // parsed and dumped copy, whose bytes could differ.
  const std::string& text = body["closing"].get_ref<const std::string&>();
  const std::string& key = body["public_key"].get_ref<const std::string&>();
  if (!signatureHolds(text, body["signature"].get<std::string>(), key)) return "signature de la clôture invalide";
  if (closingKey && *closingKey != key) return "clôture signée par une autre clé que celle de la caisse";
  Doc c = Doc::parse(text, nullptr, false);
  if (!c.is_object() || !hasNumbers(c, {"number", "total", "grand_total", "sales_count"})) return "clôture illisible";
  for (const char* k : {"from_seq", "to_seq"})
    if (!c.contains(k) || !isInteger(c[k])) return "clôture illisible";
  for (const char* k : {"by_rate", "by_tender"})
    if (!c.contains(k) || !c[k].is_array()) return "clôture illisible";
  const std::string kind = *closingKindOf(r.kind);
  if (textOr(c, "kind") != kind) return "type de clôture incohérent";
  if (textOr(c, "company_id") != companyId_ || textOr(c, "till") != deviceCode_) return "clôture d'une autre caisse";
  auto reason = kind == "Z" ? checkZ(r, c) : checkPeriod(c);
  if (reason) return reason;
  if (!closingKey) closingKey = key;
  keep(r, c, kind, body);
  return std::nullopt;
}

std::optional<std::string> ChainChecker::checkZ(const Record& r, const Doc& c) {
  const auto from = c["from_seq"].get<std::int64_t>(), to = c["to_seq"].get<std::int64_t>();
  // `from` is the previous Z's last number and `to` the record just before this one: a Z stored as
  // 21 after one ending at 10 has from 10 and to 20. They are equal when the first Z is record 1,
  // both being 0.
  if (to + 1 != r.seq || from > to) return "période de la clôture incorrecte";
  // Before the first record known, neither the previous Z nor every sale is known.
  const bool previousKnown = !zs_.empty() || knownFrom_ <= 1;
  const std::int64_t previousTo = zs_.empty() ? 0 : zs_.back().toSeq;
  const double previousGrand = zs_.empty() ? 0 : zs_.back().grandTotal;
  if (previousKnown && from != previousTo) return "clôture qui ne suit pas la précédente";
  // Sums are compared only when complete: since a known Z, or when the period starts exactly where
  // the known records do, such as from 49 with records known from 50.
  if ((sinceZComplete_ || from + 1 == knownFrom_) && !totalsAgree(c, sinceZ_)) return "totaux de la clôture différents de ses ventes";
  // The grand total runs on from Z to Z: 500 before and 120 now must give 620.
  if (previousKnown && !sameAmount(c["grand_total"].get<double>(), previousGrand + c["total"].get<double>()))
    return "grand total incorrect";
  return std::nullopt;
}

// Checks a month or year against the Zs inside it. From 0 to 20 takes the Zs 0 to 10 and 10 to 20;
// only the outer ends are compared here, as checkZ ties each Z it checks to the one before.
std::optional<std::string> ChainChecker::checkPeriod(const Doc& c) {
  const auto from = c["from_seq"].get<std::int64_t>(), to = c["to_seq"].get<std::int64_t>();
  if (from + 1 < knownFrom_) return std::nullopt;  // its first Zs are not known here
  const Z* first = nullptr;
  const Z* last = nullptr;
  double total = 0;
  for (const auto& z : zs_) {
    if (z.fromSeq < from || z.toSeq > to) continue;
    if (!first) first = &z;
    last = &z;
    total += z.total;
  }
  // A period without a Z passes only with a total of 0; the tests below need a first and a last Z.
  if (!first) return sameAmount(c["total"].get<double>(), 0) ? std::nullopt : std::optional<std::string>("total de la clôture différent de ses Z");
  if (first->fromSeq != from || last->toSeq != to) return "période de la clôture incorrecte";
  if (!sameAmount(c["total"].get<double>(), total)) return "total de la clôture différent de ses Z";
  if (!sameAmount(c["grand_total"].get<double>(), last->grandTotal)) return "grand total incorrect";
  return std::nullopt;
}

}  // namespace vorena::journal
