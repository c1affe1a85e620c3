#pragma once
// The checks one chain of the fiscal journal must pass, record by record in seq order: number,
// link, hash, and for closings their signature, period and totals against the sale records they
// cover. Shared by the database's verifier and the archive's. Portable; one instance per check,
// used on one thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorena::journal {

using Doc = nlohmann::json;

// One stored record, its text as stored.
struct Record {
  std::int64_t seq = 0;
  std::int64_t recordedAt = 0;
  std::string kind;
  std::string body;
  std::string prevHash;
  std::string hash;
};

// The first record that does not hold and why, in a few French words ("empreinte incorrecte").
struct Failure {
  std::optional<std::int64_t> seq;
  std::string reason;
};

// « Journal des ventes altéré à partir de l'enregistrement n° 12 : empreinte incorrecte. »
std::string journalLine(const Failure& failure);

// Whether two amounts agree within 1e-6 × max(1, |x|).
bool sameAmount(double a, double b);

// Σ of sale records: their count, total, taxes by rate and tenders.
struct SaleTotals {
  std::int64_t salesCount = 0;
  double total = 0;
  std::map<std::pair<std::string, double>, std::pair<double, double>> byRate;  // (name, rate) → (base, amount)
  std::map<std::pair<std::string, std::string>, double> byTender;             // (method, label) → amount

  // `sale` must be a sale body that wellFormedSale accepted.
  void add(const Doc& sale);
  // {"sales_count","total","by_rate":[{name,rate,base,amount}],"by_tender":[{method,label,amount}]}
  Doc toJson() const;
};

// Whether a closing's (or manifest's) totals {sales_count, total, by_rate, by_tender} are those
// of `sales`. Rates are compared by rate and tenders by method, however either side names them.
bool totalsAgree(const Doc& stated, const SaleTotals& sales);

// Whether `body` has the fields of a sale the checks read.
bool wellFormedSale(const Doc& body);

struct ClosingSeen {
  std::int64_t seq = 0;  // its journal record
  std::string kind;      // "Z", "month", "year"
  Doc closing;           // the parsed closing text
  std::string text;      // the closing text as signed
  std::string signature;
};

class ChainChecker {
 public:
  // `nextSeq` and `prevHash`: the first record expected and the hash it links to. Records before
  // `nextSeq` are known only through `know`; with `knownFrom` > 1 (an archive) whatever a check
  // would need from before it is not checked.
  ChainChecker(std::string companyId, std::string deviceCode, std::int64_t nextSeq, std::string prevHash,
               std::int64_t knownFrom = 1);

  // A record checked earlier, taken as it is: closings (in order), then the sales after the last Z.
  void know(const Record& record);
  // The next record; the failure, after which the checker must not be used again.
  std::optional<Failure> check(const Record& record);

  // Called for each well-formed sale with its body: a reason when it disagrees with the rest of
  // the database.
  std::function<std::optional<std::string>(const Record&, const Doc&)> onSale;
  // The key closings must carry; unset: the first closing's.
  std::optional<std::string> closingKey;

  std::int64_t nextSeq() const { return nextSeq_; }
  const std::string& lastHash() const { return prevHash_; }
  const std::vector<ClosingSeen>& closings() const { return closings_; }

 private:
  struct Z {
    std::int64_t fromSeq, toSeq;
    double total, grandTotal;
  };
  std::optional<std::string> checkClosing(const Record& record, const Doc& body);
  std::optional<std::string> checkZ(const Record& record, const Doc& closing);
  std::optional<std::string> checkPeriod(const Doc& closing);
  void keep(const Record& record, const Doc& closing, const std::string& kind, const Doc& body);

  std::string companyId_, deviceCode_;
  std::int64_t nextSeq_;
  std::string prevHash_;
  std::int64_t knownFrom_;
  std::vector<Z> zs_;
  bool sinceZComplete_;  // every sale since the last Z was seen
  SaleTotals sinceZ_;
  std::vector<ClosingSeen> closings_;
};

// The JSON kinds of the journal, and the closing kind ("Z", "month", "year") of a closing record's.
bool knownKind(const std::string& kind);
std::optional<std::string> closingKindOf(const std::string& recordKind);

}  // namespace vorena::journal
